/*
 * Gives every engine a default streaming path: GatheredSpeechStream appends each piece to one
 * PcmAudio at the stream's rate, and finish hands the whole of it to the engine's transcribe, so
 * words heard so far are never reported.
 */
#include "server/services/SpeechEngine.h"

namespace zaz::server {
namespace {

class GatheredSpeechStream final : public SpeechStream {
public:
    GatheredSpeechStream(SpeechEngine& engine, int sampleRate, std::string language)
        : m_engine(engine)
        , m_language(std::move(language)) {
        m_audio.sampleRate = sampleRate;
    }

    Result<std::string> add(std::span<const std::int16_t> samples) override {
        m_audio.samples.insert(m_audio.samples.end(), samples.begin(), samples.end());
        // Nothing is decoded yet, so the partial text is always empty.
        return std::string();
    }

    Result<std::string> finish() override { return m_engine.transcribe(std::move(m_audio), m_language); }

private:
    SpeechEngine& m_engine;
    std::string m_language;
    PcmAudio m_audio;
};

} // namespace

Result<std::unique_ptr<SpeechStream>> SpeechEngine::openStream(int sampleRate, const std::string& language) {
    return std::unique_ptr<SpeechStream>(std::make_unique<GatheredSpeechStream>(*this, sampleRate, language));
}

} // namespace zaz::server
