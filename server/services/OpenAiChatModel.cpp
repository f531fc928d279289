/*
 * Streams a chat answer from an OpenAI-compatible server. stream posts the messages with "stream":
 * true and feeds each received chunk to an EventParser. The parser splits chunks into
 * server-sent-event lines, takes the text of the first choice from each data line and passes it to
 * the caller's sink. Afterwards stream turns, in this order, cancellation or a refused fragment, a
 * model-reported error, an unreachable server, a non-200 status and a broken stream into a
 * Failure.
 */
#include "server/services/OpenAiChatModel.h"

#include "server/services/JsonText.h"
#include "server/services/RelayedText.h"
#include "server/services/ServerLog.h"

namespace zaz::server {
namespace {

// The most bytes kept of a line not yet ended by '\n'; past this the stream stops with an error.
constexpr std::size_t kMaxPendingLine = 1024 * 1024;

// Reads server-sent events line by line and pulls out the content deltas.
class EventParser {
public:
    explicit EventParser(const AnswerModel::FragmentSink& onFragment)
        : m_onFragment(onFragment) {}

    // False stops the transfer (receiver refused, or the model reported an error).
    bool feed(std::string_view data) {
        // Chunks can split a line anywhere, so data is appended and only complete lines are
        // handled; for example "data: a\ndat" handles "data: a" and keeps "dat" for the next
        // chunk.
        m_pending.append(data);
        std::size_t start = 0;
        for (;;) {
            const auto end = m_pending.find('\n', start);
            if (end == std::string::npos)
                break;
            std::string_view line(m_pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            start = end + 1;
            if (!handleLine(line)) {
                m_pending.clear();
                return false;
            }
        }
        // Erased once per chunk rather than per line, so a chunk with many lines is not shifted
        // over and over.
        m_pending.erase(0, start);
        // Checked after complete lines are gone, so it measures only the unfinished line.
        if (m_pending.size() > kMaxPendingLine) {
            m_error = "the model sent an over-long line";
            return false;
        }
        return true;
    }

    bool finished() const { return m_finished; }
    const std::string& error() const { return m_error; }
    bool refused() const { return m_refused; }

private:
    bool handleLine(std::string_view line) {
        // Only lines starting "data:" carry payload; the prefix and one optional space are
        // removed, so "data: {...}" and "data:{...}" read the same.
        if (line.rfind("data:", 0) != 0)
            return true; // comments, event names, ids, blank separators
        line.remove_prefix(5);
        if (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (line == "[DONE]") {
            m_finished = true;
            return true;
        }
        // A payload that does not parse to an object is skipped rather than failing the stream.
        const auto event = json::parse(line);
        if (!event.is_object())
            return true;
        // A non-null error member stops the stream; its text is error.message when that is a
        // string, else a generic message.
        if (const auto error = event.find("error"); error != event.end() && !error->is_null()) {
            const auto message = error->is_object() ? error->find("message") : error->end();
            m_error = message != error->end() && message->is_string()
                          ? message->get<std::string>()
                          : std::string("the model reported an error");
            return false;
        }
        const auto choices = event.find("choices");
        if (choices == event.end() || !choices->is_array() || choices->empty())
            return true;
        // Only the first choice is read.
        const auto& choice = (*choices)[0];
        std::string fragment;
        // Chat-style chunks carry text in delta.content; without a delta object the
        // completion-style text field is used.
        if (const auto delta = choice.find("delta"); delta != choice.end() && delta->is_object()) {
            if (const auto content = delta->find("content"); content != delta->end() && content->is_string())
                fragment = content->get<std::string>();
        } else if (const auto text = choice.find("text"); text != choice.end() && text->is_string()) {
            fragment = text->get<std::string>();
        }
        if (const auto reason = choice.find("finish_reason"); reason != choice.end() && reason->is_string())
            m_finished = true;
        // Empty fragments never reach the sink; a sink returning false is recorded as refusal and
        // stops the transfer.
        if (!fragment.empty() && !m_onFragment(fragment)) {
            m_refused = true;
            return false;
        }
        return true;
    }

    const AnswerModel::FragmentSink& m_onFragment;
    std::string m_pending;
    std::string m_error;
    bool m_finished = false;
    bool m_refused = false;
};

// The service's own words go to our client: never with our key in them, and never at length.
std::string upstreamErrorText(int status, const std::string& body, const std::string& apiKey) {
    std::string text = "the model service answered HTTP " + std::to_string(status);
    // The text may sit in error.message or be error itself as a string, and passes through
    // relayedText with the key. A body with neither leaves only the status, such as "the model
    // service answered HTTP 429".
    const auto reply = json::parse(body);
    if (reply.is_object()) {
        const auto error = reply.find("error");
        if (error != reply.end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string())
                text += ": " + relayedText(message->get_ref<const std::string&>(), apiKey);
        } else if (error != reply.end() && error->is_string()) {
            text += ": " + relayedText(error->get_ref<const std::string&>(), apiKey);
        }
    }
    return text;
}

} // namespace

OpenAiChatModel::OpenAiChatModel(UpstreamClient client, std::string model, std::string apiKey)
    : m_client(std::move(client))
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey)) {}

Result<Done> OpenAiChatModel::stream(const nlohmann::json& messages, const FragmentSink& onFragment,
                                     Cancellation& cancellation) {
    // The replace error handler keeps invalid UTF-8 in the messages from throwing during dump;
    // such bytes are replaced instead.
    const nlohmann::json body = {{"model", m_model}, {"messages", messages}, {"stream", true}};
    UpstreamClient::Headers headers = {{"Accept", "text/event-stream"}};
    // No Authorization header goes out with an empty key, as for servers found on this machine.
    if (!m_apiKey.empty())
        headers.emplace_back("Authorization", "Bearer " + m_apiKey);

    EventParser parser(onFragment);
    const auto response = m_client.postStreaming(
        "/chat/completions", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), headers,
        [&parser](std::string_view data) { return parser.feed(data); }, cancellation);

    // Checked first, so a transfer stopped by the caller or the sink is not reported as a model or
    // network error.
    if (response.cancelled || parser.refused())
        return Failure{Failure::Kind::Upstream, "cancelled"};
    // A model-reported error comes before the transport checks because the parser itself stopped
    // the transfer.
    if (!parser.error().empty())
        return Failure{Failure::Kind::Upstream, "the model failed: " + relayedText(parser.error(), m_apiKey)};
    if (!response.delivered) {
        log::line("model service unreachable: " + response.error);
        return Failure{Failure::Kind::Upstream, "cannot reach the model service (" + response.error + ")"};
    }
    if (response.status != 200) {
        log::line("model service answered HTTP " + std::to_string(response.status));
        return Failure{Failure::Kind::Upstream, upstreamErrorText(response.status, response.body, m_apiKey)};
    }
    // A 200 with an error means the stream broke after the answer had begun.
    if (!response.error.empty()) {
        log::line("model stream broke off: " + response.error);
        return Failure{Failure::Kind::Upstream, "the connection to the model service was lost mid-answer"};
    }
    return Done{};
}

} // namespace zaz::server
