/*
 * Serves POST /answer: it authenticates the caller, checks the JSON body into an AnswerRequest,
 * builds the prompt messages and answers with a text/event-stream. The stream's writer pumps
 * fragments from an AnswerStream that was started before the reply leaves. Request errors get
 * ordinary failure replies. When no model is available, the stream instead carries a single error
 * event.
 */
#include "server/routes/AnswerRoutes.h"

#include "server/routes/AnswerStream.h"
#include "server/routes/Authenticated.h"
#include "server/routes/JsonReply.h"
#include "server/services/Crypto.h"
#include "server/services/PromptBuilder.h"

#include <memory>

namespace zaz::server {
namespace {

// The body limit is far above the 2 MiB text limit because up to 10 Base64 images travel in the
// same body.
constexpr std::size_t kMaxBody = 25u * 1024u * 1024u;
constexpr std::size_t kMaxText = 2u * 1024u * 1024u;
constexpr std::size_t kMaxImages = 10;

Failure invalid(std::string detail) {
    return {Failure::Kind::Invalid, std::move(detail)};
}

Reply eventStream(std::function<void(StreamSink&)> writer) {
    Reply out;
    out.contentType = "text/event-stream";
    out.stream = std::move(writer);
    return out;
}

} // namespace

AnswerRoutes::AnswerRoutes(AccountService& accounts, ModelSource& models,
                           std::chrono::milliseconds stallTimeout)
    : m_accounts(accounts)
    , m_models(models)
    , m_stallTimeout(stallTimeout) {}

void AnswerRoutes::addTo(Router& router) {
    router.add(
        "POST", "/answer", [this](const Request& r) { return answer(r); }, kMaxBody);
}

// Fields are checked in a fixed order and the first problem is returned. Optional fields that are
// absent keep the AnswerRequest's defaults, and coding_language is capped at 64 bytes.
Result<AnswerRequest> AnswerRoutes::parseRequest(const nlohmann::json& body) {
    AnswerRequest request;
    for (const auto& problem :
         {reply::readString(body, "question", request.question, true, kMaxText),
          reply::readBool(body, "is_coding_mode", request.isCodingMode),
          reply::readBool(body, "is_introduction", request.isIntroduction),
          reply::readString(body, "interview_canon", request.interviewCanon, false, kMaxText),
          reply::readString(body, "recent_context", request.recentContext, false, kMaxText),
          reply::readString(body, "project_context", request.projectContext, false, kMaxText),
          reply::readString(body, "coding_language", request.codingLanguage, false, 64)}) {
        if (problem)
            return *problem;
    }
    // An introduction may come without a question; every other request needs a non-empty one.
    if (request.question.empty() && !request.isIntroduction)
        return invalid("Field 'question' must not be empty");

    if (const auto context = body.find("context"); context != body.end() && !context->is_null()) {
        if (!context->is_object())
            return invalid("Field 'context' must be an object");
        request.context = *context;
    }
    // Each settings field is stored only when the key is present and not null, so an absent or
    // null field leaves the target untouched while an empty string is still stored.
    for (const auto& [key, target] : {std::pair{"settings_resume_text", &request.settingsResumeText},
                                      std::pair{"settings_name", &request.settingsName}}) {
        std::string text;
        if (auto problem = reply::readString(body, key, text, false, kMaxText))
            return *problem;
        if (body.contains(key) && !body[key].is_null())
            *target = text;
    }
    if (const auto images = body.find("images"); images != body.end() && !images->is_null()) {
        if (!images->is_array())
            return invalid("Field 'images' must be an array of Base64 strings");
        // The count is checked before any decoding, so an oversized array costs no Base64 work.
        if (images->size() > kMaxImages)
            return invalid("At most 10 images per question");
        for (const auto& image : *images) {
            // Decoding only proves the string is Base64; the original text, not the decoded bytes,
            // goes into the request.
            if (!image.is_string() || !crypto::base64Decode(image.get_ref<const std::string&>()))
                return invalid("Field 'images' must be an array of Base64 strings");
            request.images.push_back(image.get<std::string>());
        }
    }
    return request;
}

Reply AnswerRoutes::answer(const Request& request) {
    const auto body = reply::authenticatedBody(m_accounts, request);
    if (!body.ok())
        return reply::failure(body.failure());
    const auto parsed = parseRequest(body.value());
    if (!parsed.ok())
        return reply::failure(parsed.failure());

    // The model is looked up on each request, not once at construction.
    AnswerModel* model = m_models.current();
    if (!model) {
        return eventStream([](StreamSink& sink) {
            sink.write(AnswerStream::dataLine("[ERROR: no language model is configured on the server]"));
        });
    }
    // The shared_ptr captured by the writer keeps the AnswerStream alive as long as the writer
    // exists. Destroying it cancels the model and joins the producer thread.
    auto stream = std::make_shared<AnswerStream>(*model, prompt::messages(parsed.value()), m_stallTimeout);
    stream->start(); // the model starts while the reply headers go out
    return eventStream([stream](StreamSink& sink) { stream->pump(sink); });
}

} // namespace zaz::server
