/*
 * Serves streamed transcription through TranscriptionStreams and checks each request's caller
 * first. open reads an optional language and sample rate, then returns a new stream id in both the
 * body and a header. piece takes the id from the path and a sample offset from the query. It
 * passes the raw body to add for a partial text, or to finish for the final text.
 */
#include "server/routes/StreamRoutes.h"

#include "server/routes/Authenticated.h"
#include "server/routes/JsonReply.h"

#include <charconv>

namespace zaz::server {
namespace {

// Accepts only a whole unsigned decimal number. "", "12x", "-1" and anything above the uint64
// range give nullopt, while "0042" gives 42.
std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

StreamRoutes::StreamRoutes(AccountService& accounts, TranscriptionStreams& streams)
    : m_accounts(accounts)
    , m_streams(streams) {}

void StreamRoutes::addTo(Router& router) {
    router.add("POST", "/transcribe/stream", [this](const Request& r) { return open(r); });
    router.add(
        "POST", "/transcribe/stream/*/audio", [this](const Request& r) { return piece(r, false); },
        kMaxPieceBytes);
    router.add(
        "POST", "/transcribe/stream/*/end", [this](const Request& r) { return piece(r, true); },
        kMaxPieceBytes);
}

Reply StreamRoutes::open(const Request& request) {
    const auto who = reply::caller(m_accounts, request);
    if (!who.ok())
        return reply::failure(who.failure());
    const auto body = reply::parseObject(request.body);
    if (!body.ok())
        return reply::failure(body.failure());
    std::string language = "en";
    if (const auto problem = reply::readString(body.value(), "language", language, false, 35))
        return reply::failure(*problem);
    int sampleRate = 48000;
    // An absent or null sample_rate keeps 48000. Otherwise it must be an integer from 0 to
    // 1000000, so 44100.0 or the string "48000" get 422.
    if (const auto rate = body.value().find("sample_rate"); rate != body.value().end() && !rate->is_null()) {
        if (!rate->is_number_integer() || rate->get<std::int64_t>() < 0 ||
            rate->get<std::int64_t>() > 1000000)
            return reply::detail(422, "Field 'sample_rate' must be a whole number of samples per second");
        // The range check above keeps the value within int, so this conversion cannot overflow.
        sampleRate = rate->get<int>();
    }
    const auto id = m_streams.open(who.value().userId, sampleRate, language);
    if (!id.ok())
        return reply::failure(id.failure());
    Reply opened = reply::json(200, {{"stream_id", id.value()}});
    opened.headers.emplace_back("X-Stream-Id", id.value());
    return opened;
}

Reply StreamRoutes::piece(const Request& request, bool last) {
    const auto who = reply::caller(m_accounts, request);
    if (!who.ok())
        return reply::failure(who.failure());
    // /transcribe/stream/ID/...
    const std::string prefix = "/transcribe/stream/";
    // The id is the text between the prefix and the next '/', e.g. "ab12" from
    // "/transcribe/stream/ab12/audio". The route's "*" guarantees that this segment is non-empty.
    const std::string id =
        request.path.substr(prefix.size(), request.path.find('/', prefix.size()) - prefix.size());
    // An offset that number rejects answers 400 before the stream service is reached.
    const auto offset = number(request.queryValue("offset"));
    if (!offset)
        return reply::detail(400, "The query needs the piece's offset in samples");
    if (last) {
        const auto text = m_streams.finish(who.value().userId, id, *offset, request.body);
        if (!text.ok())
            return reply::failure(text.failure());
        return reply::json(200, {{"text", text.value()}});
    }
    const auto partial = m_streams.add(who.value().userId, id, *offset, request.body);
    if (!partial.ok())
        return reply::failure(partial.failure());
    return reply::json(200, {{"partial", partial.value()}});
}

} // namespace zaz::server
