#include "server/services/PocketsphinxSetup.h"

#include <filesystem>
#include <fstream>
#include <pocketsphinx.h>
#include <sstream>

namespace zaz::server {
namespace {

namespace fs = std::filesystem;

// Decoder settings for interview questions, chosen on the tuning part of the benchmark set
// (bench_speech_wer; the held-out questions were not looked at).
void applySettings(cmd_ln_t* config) {
    // Sixteen Gaussians per codebook instead of four: the acoustic scores are much closer to the
    // model's own, which matters most for voices unlike its training speakers.
    cmd_ln_set_int_r(config, "-topn", 16);
    // The second, flat-lexicon pass gained little here and cost a fifth of the time.
    cmd_ln_set_boolean_r(config, "-fwdflat", FALSE);
    // At most 5,000 HMMs and 20 distinct word ends a frame (30,000 and all of them by default):
    // the search kept paths it never needed; a quarter less time, the same words heard. Fewer
    // (3,000 or 4,000 HMMs, 5 or 10 word ends) began to lose words of the robotic voice.
    cmd_ln_set_int_r(config, "-maxhmmpf", 5000);
    cmd_ln_set_int_r(config, "-maxwpf", 20);
}

// The general model and the interview model, interpolated. Sphinxbase mixes the models' weighted
// scores, so a word sequence scores about as well as the model that knows it best; the weights
// decide the near ties.
constexpr float32 kGeneralWeight = 0.2F;
constexpr float32 kInterviewWeight = 0.8F;

bool addInterviewWords(ps_decoder_t* decoder, const std::string& path, std::string& error) {
    std::ifstream words(path);
    if (!words) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(words, line)) {
        std::istringstream fields(line);
        std::string word;
        if (!(fields >> word))
            continue;
        std::string phones;
        std::getline(fields >> std::ws, phones);
        if (ps_add_word(decoder, word.c_str(), phones.c_str(), FALSE) < 0) {
            error = "the pronunciation of '" + word + "' in " + path + " does not fit the acoustic model";
            return false;
        }
    }
    return true;
}

bool useInterviewLanguageModel(ps_decoder_t* decoder, const SpeechModel& model, std::string& error) {
    cmd_ln_t* config = ps_get_config(decoder);
    logmath_t* logmath = ps_get_logmath(decoder);
    const std::string generalPath = model.modelDir + "/en-us.lm.bin";
    const std::string interviewPath = model.interviewDir + "/interview.lm";
    ngram_model_t* general = ngram_model_read(config, generalPath.c_str(), NGRAM_AUTO, logmath);
    ngram_model_t* interview = ngram_model_read(config, interviewPath.c_str(), NGRAM_AUTO, logmath);
    ngram_model_t* set = nullptr;
    if (general && interview) {
        ngram_model_t* models[] = {general, interview};
        char generalName[] = "general";
        char interviewName[] = "interview";
        char* names[] = {generalName, interviewName};
        const float32 weights[] = {kGeneralWeight, kInterviewWeight};
        set = ngram_model_set_init(config, models, names, weights, 2);
    }
    // The set and then the search keep their own references.
    ngram_model_free(general);
    ngram_model_free(interview);
    const bool ok =
        set && ps_set_lm(decoder, "interview", set) == 0 && ps_set_search(decoder, "interview") == 0;
    ngram_model_free(set);
    if (!ok)
        error = "cannot load the language models " + generalPath + " and " + interviewPath;
    return ok;
}

} // namespace

SpeechModel SpeechModel::installed() {
    std::error_code error;
    // Beside the program: build/bin and build/share in the build tree, <prefix>/bin and
    // <prefix>/share once installed.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path interview = program.parent_path().parent_path() / "share/zazizeru-server/speech";
    return {ZAZ_POCKETSPHINX_MODEL_DIR,
            !error && fs::exists(interview / "interview.lm", error) ? interview.string() : std::string()};
}

std::string SpeechModel::missingFiles() const {
    for (const char* part : {"/en-us/mdef", "/en-us.lm.bin", "/cmudict-en-us.dict"}) {
        if (!fs::exists(modelDir + part))
            return "pocketsphinx model file missing: " + modelDir + part;
    }
    return {};
}

bool SpeechModel::hasInterviewAdditions() const {
    return !interviewDir.empty();
}

ps_decoder_t* createDecoder(const SpeechModel& model, std::string& error) {
    if (error = model.missingFiles(); !error.empty())
        return nullptr;
    const std::string hmm = model.modelDir + "/en-us";
    const std::string dict = model.modelDir + "/cmudict-en-us.dict";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                                   "-logfn", "/dev/null", nullptr);
    if (config) {
        // Without the interview additions the general language model is the decoder's search.
        if (!model.hasInterviewAdditions())
            cmd_ln_set_str_r(config, "-lm", (model.modelDir + "/en-us.lm.bin").c_str());
        applySettings(config);
    }
    ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
    if (config)
        cmd_ln_free_r(config); // the decoder keeps its own reference
    if (!decoder) {
        error = "pocketsphinx could not load its model from " + model.modelDir;
        return nullptr;
    }
    if (model.hasInterviewAdditions() &&
        (!addInterviewWords(decoder, model.interviewDir + "/interview.dict", error) ||
         !useInterviewLanguageModel(decoder, model, error))) {
        ps_free(decoder);
        return nullptr;
    }
    return decoder;
}

void appendHypothesis(ps_decoder_t* decoder, std::string& text) {
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder, &score);
    if (hypothesis && *hypothesis)
        text += (text.empty() ? "" : " ") + std::string(hypothesis);
}

} // namespace zaz::server
