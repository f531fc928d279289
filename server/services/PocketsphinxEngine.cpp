#include "server/services/PocketsphinxEngine.h"

#include <pocketsphinx.h>

namespace zaz::server {
namespace {

constexpr int kDecoderRate = 16000; // the rate the acoustic model was trained at
// A decoder's memory grows with what it decodes at once (about 1 MB a second of speech) and keeps
// that size afterwards, so longer audio is decoded as pieces cut at pauses.
constexpr std::size_t kMaxPieceSamples = 30 * kDecoderRate;
constexpr std::size_t kPauseWindow = kDecoderRate / 10;

// Decodes one piece as an utterance of its own and appends what was heard to `text`.
bool decodePiece(ps_decoder_t* decoder, std::span<const std::int16_t> piece, std::string& text) {
    if (ps_start_utt(decoder) != 0 || ps_process_raw(decoder, piece.data(), piece.size(), FALSE, TRUE) < 0 ||
        ps_end_utt(decoder) != 0)
        return false;
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder, &score);
    if (hypothesis && *hypothesis)
        text += (text.empty() ? "" : " ") + std::string(hypothesis);
    return true;
}

} // namespace

PocketsphinxEngine::PocketsphinxEngine(SpeechModel model, std::size_t maxDecoders)
    : m_model(std::move(model))
    , m_maxDecoders(std::max<std::size_t>(1, maxDecoders)) {}

PocketsphinxEngine::~PocketsphinxEngine() {
    for (ps_decoder_t* decoder : m_idle)
        ps_free(decoder);
}

ps_decoder_t* PocketsphinxEngine::acquire(std::string& error) {
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return !m_idle.empty() || m_created < m_maxDecoders; });
    if (!m_idle.empty()) {
        ps_decoder_t* decoder = m_idle.back();
        m_idle.pop_back();
        return decoder;
    }
    ++m_created;
    lock.unlock();

    ps_decoder_t* decoder = createDecoder(m_model, error);
    if (!decoder) {
        lock.lock();
        --m_created;
        m_available.notify_one();
    }
    return decoder;
}

void PocketsphinxEngine::release(ps_decoder_t* decoder) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(decoder);
    m_available.notify_one();
}

Result<std::string> PocketsphinxEngine::transcribe(PcmAudio audio, const std::string& language) {
    if (!language.empty() && language.rfind("en", 0) != 0)
        return Failure{Failure::Kind::Invalid,
                       "The offline speech engine only knows English (language \"en\")"};
    if (audio.samples.empty())
        return std::string();

    std::string error;
    ps_decoder_t* decoder = acquire(error);
    if (!decoder)
        return Failure{Failure::Kind::Upstream, "Speech recognition unavailable: " + error};

    // Only now, with a decoder of its own, does the request pay for its 16 kHz copy. A little
    // silence on both sides lets the decoder settle on the noise floor before speech starts.
    const std::size_t pad = kDecoderRate * 3 / 10;
    std::vector<int16> samples;
    samples.reserve(pad + wav::resampledSize(audio, kDecoderRate) + pad);
    samples.resize(pad, 0);
    const bool resampled = wav::resampleInto(audio, kDecoderRate, samples);
    samples.resize(samples.size() + pad, 0);
    audio = {};
    if (!resampled) {
        release(decoder);
        return Failure{Failure::Kind::Upstream,
                       "Speech recognition failed: the audio could not be resampled"};
    }

    std::string text;
    bool ok = true;
    for (const auto piece : wav::splitAtPauses(samples, kMaxPieceSamples, kPauseWindow)) {
        if (!(ok = decodePiece(decoder, piece, text)))
            break;
    }
    release(decoder);
    if (!ok)
        return Failure{Failure::Kind::Upstream, "Speech recognition failed"};
    return text;
}

} // namespace zaz::server
