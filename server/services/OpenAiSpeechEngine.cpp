/*
 * Sends recorded audio to an OpenAI-compatible transcription endpoint. transcribe resamples it to
 * 16 kHz and encodes it as WAV. It posts that as a multipart form with the model, a JSON response
 * format and an optional language, and returns the reply's "text".
 */
#include "server/services/OpenAiSpeechEngine.h"

#include "server/services/JsonText.h"
#include "server/services/ServerLog.h"

namespace zaz::server {

OpenAiSpeechEngine::OpenAiSpeechEngine(UpstreamClient client, std::string model, std::string apiKey)
    : m_client(std::move(client))
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey)) {}

Result<std::string> OpenAiSpeechEngine::transcribe(PcmAudio audio, const std::string& language) {
    // No samples gives an empty transcript without any request.
    if (audio.samples.empty())
        return std::string();
    // 16 kHz mono is what speech models are trained on; more only makes the upload longer.
    const PcmAudio upload = wav::resample(audio, 16000);
    // An empty result from resampling non-empty audio is treated as failure.
    if (upload.samples.empty())
        return Failure{Failure::Kind::Upstream, "The audio could not be resampled for the speech service"};
    std::vector<UpstreamClient::Part> parts = {
        {"file", wav::encode(upload), "audio.wav", "audio/wav"},
        {"model", m_model, "", ""},
        {"response_format", "json", "", ""},
    };
    // The language part is sent only when a language is given.
    if (!language.empty())
        parts.push_back({"language", language, "", ""});
    UpstreamClient::Headers headers;
    if (!m_apiKey.empty())
        headers.emplace_back("Authorization", "Bearer " + m_apiKey);

    const auto response = m_client.postMultipart("/audio/transcriptions", parts, headers);
    if (!response.delivered) {
        log::line("speech service unreachable: " + response.error);
        return Failure{Failure::Kind::Upstream, "Speech service unreachable (" + response.error + ")"};
    }
    // Only the status is passed on; the service's reply body is not put into the failure text.
    if (response.status != 200) {
        log::line("speech service answered HTTP " + std::to_string(response.status));
        return Failure{Failure::Kind::Upstream,
                       "Speech service answered HTTP " + std::to_string(response.status)};
    }
    const auto body = json::parse(response.body);
    // Anything other than an object with a string "text" is a failure, even with HTTP 200.
    if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
        return Failure{Failure::Kind::Upstream, "Speech service sent a reply without text"};
    return body["text"].get<std::string>();
}

} // namespace zaz::server
