/*
 * Recognises English speech offline with decoders lent from a pool that is created lazily, capped
 * at m_maxDecoders, and guarded by a mutex and condition variable. transcribe waits for a decoder,
 * resamples the whole recording to 16 kHz between settling silences and decodes it in pieces cut
 * at pauses. openStream instead refuses at once when none is free, and hands the decoder to a
 * stream whose callback returns it through release.
 */
#include "server/services/PocketsphinxEngine.h"

#include "server/services/PocketsphinxStream.h"

#include <optional>
#include <pocketsphinx.h>

namespace zaz::server {
namespace {

// Long audio is cut at its pauses.
constexpr std::size_t kPauseWindow = kDecoderSampleRate / 10;

// Decodes one piece as an utterance of its own and appends what was heard to `text`.
bool decodePiece(ps_decoder_t* decoder, std::span<const std::int16_t> piece, std::string& text) {
    // no_search FALSE and full_utt TRUE make the piece one complete utterance searched at once;
    // the chain stops at the first failing call.
    if (ps_start_utt(decoder) != 0 || ps_process_raw(decoder, piece.data(), piece.size(), FALSE, TRUE) < 0 ||
        ps_end_utt(decoder) != 0)
        return false;
    appendHypothesis(decoder, text);
    return true;
}

std::optional<Failure> unsupportedLanguage(const std::string& language) {
    // An empty language counts as English, as does any tag beginning "en": "en-GB" passes, "de" is
    // refused.
    if (!language.empty() && language.rfind("en", 0) != 0)
        return Failure{Failure::Kind::Invalid,
                       "The offline speech engine only knows English (language \"en\")"};
    return std::nullopt;
}

} // namespace

// A maxDecoders of 0 becomes 1, so the pool can hold at least one decoder.
PocketsphinxEngine::PocketsphinxEngine(SpeechModel model, std::size_t maxDecoders)
    : m_model(std::move(model))
    , m_maxDecoders(std::max<std::size_t>(1, maxDecoders)) {}

PocketsphinxEngine::~PocketsphinxEngine() {
    for (ps_decoder_t* decoder : m_idle)
        ps_free(decoder);
}

ps_decoder_t* PocketsphinxEngine::acquire(std::string& error, bool wait) {
    std::unique_lock lock(m_mutex);
    // Available means a decoder is idle or the pool may still create one; m_created counts
    // decoders made, whether lent or idle.
    const auto available = [this] { return !m_idle.empty() || m_created < m_maxDecoders; };
    if (!wait && !available()) {
        error = "every speech decoder is busy";
        return nullptr;
    }
    m_available.wait(lock, available);
    if (!m_idle.empty()) {
        ps_decoder_t* decoder = m_idle.back();
        m_idle.pop_back();
        return decoder;
    }
    // The slot is reserved under the lock but the decoder is built without it, so a slow model
    // load holds up only this caller.
    ++m_created;
    lock.unlock();

    ps_decoder_t* decoder = createDecoder(m_model, error);
    // A failed creation gives its slot back and wakes one waiter, which may then try creating a
    // decoder itself.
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
    if (const auto refused = unsupportedLanguage(language))
        return *refused;
    if (audio.samples.empty())
        return std::string();

    std::string error;
    ps_decoder_t* decoder = acquire(error, true);
    if (!decoder)
        return Failure{Failure::Kind::Upstream, "Speech recognition unavailable: " + error};

    // Only now, with a decoder of its own, does the request pay for its 16 kHz copy.
    const std::size_t pad = kSettlingSamples;
    std::vector<int16> samples;
    // Room for both settling pads: one second of input becomes about 4800 + 16000 + 4800 samples.
    samples.reserve(pad + wav::resampledSize(audio, kDecoderSampleRate) + pad);
    samples.resize(pad, 0);
    const bool resampled = wav::resampleInto(audio, kDecoderSampleRate, samples);
    samples.resize(samples.size() + pad, 0);
    // The caller's audio is dropped before decoding, leaving only the 16 kHz copy.
    audio = {};
    if (!resampled) {
        release(decoder);
        return Failure{Failure::Kind::Upstream,
                       "Speech recognition failed: the audio could not be resampled"};
    }

    std::string text;
    bool ok = true;
    // Pieces are at most 30 s (480000 samples), cut at pauses looked for in 1600-sample (0.1 s)
    // windows; each piece's words join the text after a space.
    for (const auto piece : wav::splitAtPauses(samples, kMaxUtteranceSamples, kPauseWindow)) {
        if (!(ok = decodePiece(decoder, piece, text)))
            break;
    }
    // The decoder returns to the pool whether decoding succeeded or not.
    release(decoder);
    if (!ok)
        return Failure{Failure::Kind::Upstream, "Speech recognition failed"};
    return text;
}

Result<std::unique_ptr<SpeechStream>> PocketsphinxEngine::openStream(int sampleRate,
                                                                     const std::string& language) {
    if (const auto refused = unsupportedLanguage(language))
        return *refused;
    // A stream that waited for a decoder would gain nothing over posting the utterance whole.
    std::string error;
    // No waiting here: a busy pool gives Unavailable instead of blocking.
    ps_decoder_t* decoder = acquire(error, false);
    if (!decoder)
        return Failure{Failure::Kind::Unavailable, "Speech recognition unavailable: " + error};
    // The callback captures this, so the engine must outlive every stream it opens.
    auto stream = std::make_unique<PocketsphinxStream>(decoder, sampleRate,
                                                       [this](ps_decoder_t* used) { release(used); });
    if (!stream->started())
        return Failure{Failure::Kind::Upstream, "Speech recognition failed to start"};
    return std::unique_ptr<SpeechStream>(std::move(stream));
}

} // namespace zaz::server
