#pragma once

#include "server/http/UpstreamClient.h"
#include "server/services/SpeechEngine.h"

#include <string>

namespace zaz::server {

// Any OpenAI-compatible /audio/transcriptions endpoint (multipart upload of a WAV file).
class OpenAiSpeechEngine final : public SpeechEngine {
public:
    OpenAiSpeechEngine(UpstreamClient client, std::string model, std::string apiKey);

    Result<std::string> transcribe(PcmAudio audio, const std::string& language) override;
    std::string name() const override { return "openai"; }

private:
    UpstreamClient m_client;
    std::string m_model;
    std::string m_apiKey;
};

} // namespace zaz::server
