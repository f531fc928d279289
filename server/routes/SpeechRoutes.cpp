#include "server/routes/SpeechRoutes.h"

#include "server/routes/Authenticated.h"
#include "server/routes/JsonReply.h"
#include "server/services/Crypto.h"

namespace zaz::server {
namespace {

constexpr std::size_t kMaxBody = 25u * 1024u * 1024u;

// Takes the text by value and lets go of each form of the audio as soon as the next one exists.
Result<PcmAudio> samplesOf(std::string audioBase64) {
    const auto bytes = crypto::base64Decode(audioBase64);
    std::string().swap(audioBase64);
    if (!bytes)
        return Failure{Failure::Kind::BadRequest, "audio_base64 is not valid Base64"};
    return wav::parse(*bytes);
}

} // namespace

SpeechRoutes::SpeechRoutes(AccountService& accounts, SpeechEngine& engine)
    : m_accounts(accounts)
    , m_engine(engine) {}

void SpeechRoutes::addTo(Router& router) {
    router.add(
        "POST", "/transcribe", [this](const Request& r) { return transcribe(r); }, kMaxBody);
}

Reply SpeechRoutes::transcribe(const Request& request) {
    std::string audioBase64;
    std::string language = "en";
    {
        const auto body = reply::authenticatedBody(m_accounts, request);
        if (!body.ok())
            return reply::failure(body.failure());
        for (const auto& problem :
             {reply::readString(body.value(), "audio_base64", audioBase64, true, kMaxBody),
              reply::readString(body.value(), "language", language, false, 35)}) {
            if (problem)
                return reply::failure(*problem);
        }
    } // the parsed body is a second copy of the audio: gone before the samples are made
    auto audio = samplesOf(std::move(audioBase64));
    if (!audio.ok())
        return reply::failure(audio.failure());

    const auto text = m_engine.transcribe(std::move(audio.value()), language);
    if (!text.ok())
        return reply::failure(text.failure());
    return reply::json(200, {{"text", text.value()}});
}

} // namespace zaz::server
