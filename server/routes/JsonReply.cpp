/*
 * Builds JSON replies and reads request bodies. statusFor maps a Failure's kind to an HTTP status,
 * and detail wraps text as {"detail": …}. parseObject, readString and readBool report a Failure
 * instead of throwing.
 */
#include "server/routes/JsonReply.h"

#include "server/services/JsonText.h"

#include <cctype>

namespace zaz::server::reply {

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply json(int status, const nlohmann::json& body) {
    Reply out;
    out.status = status;
    out.body = dump(body);
    return out;
}

Reply detail(int status, const std::string& text) {
    Reply out = json(status, {{"detail", text}});
    // A 401 carries WWW-Authenticate: Bearer, which names the scheme the server expects.
    if (status == 401)
        out.headers.emplace_back("WWW-Authenticate", "Bearer");
    return out;
}

int statusFor(Failure::Kind kind) {
    switch (kind) {
    case Failure::Kind::BadRequest:
        return 400;
    case Failure::Kind::Invalid:
        return 422;
    case Failure::Kind::Unauthorized:
        return 401;
    case Failure::Kind::Conflict:
        return 409;
    case Failure::Kind::NotFound:
        return 404;
    case Failure::Kind::TooLarge:
        return 413;
    case Failure::Kind::RateLimited:
        return 429;
    case Failure::Kind::Unavailable:
        return 503;
    case Failure::Kind::Upstream:
        return 502;
    }
    // Any kind not listed above becomes 500.
    return 500;
}

Reply failure(const Failure& failure) {
    return detail(statusFor(failure.kind), failure.detail);
}

Result<nlohmann::json> parseObject(std::string_view body) {
    if (body.empty())
        return Failure{Failure::Kind::BadRequest, "Request body is empty; a JSON object is expected"};
    // Depth is checked on the raw text, so a deeply nested body is refused before the parser sees
    // it.
    if (!json::nestedWithin(body))
        return Failure{Failure::Kind::BadRequest, "Request body is nested more than " +
                                                      std::to_string(json::kMaxDepth) + " levels deep"};
    // The parser also rejects text that is not valid UTF-8.
    auto value = nlohmann::json::parse(body, nullptr, false);
    // parse runs with exceptions turned off, so malformed text yields a discarded value rather
    // than a throw.
    if (value.is_discarded())
        return Failure{Failure::Kind::BadRequest, "Request body is not valid JSON"};
    if (!value.is_object())
        return Failure{Failure::Kind::BadRequest, "Request body must be a JSON object"};
    return value;
}

std::optional<Failure> readString(const nlohmann::json& object, const char* key, std::string& out,
                                  bool required, std::size_t maxBytes) {
    const auto it = object.find(key);
    // A member sent as null counts as absent, so a required field that is null fails the same way
    // as a missing one.
    if (it == object.end() || it->is_null()) {
        if (required)
            return Failure{Failure::Kind::Invalid, std::string("Field '") + key + "' is required"};
        return std::nullopt;
    }
    if (!it->is_string())
        return Failure{Failure::Kind::Invalid, std::string("Field '") + key + "' must be a string"};
    const auto& text = it->get_ref<const std::string&>();
    // The limit counts bytes, not characters, so a 35-byte limit admits fewer than 35 non-ASCII
    // characters.
    if (text.size() > maxBytes)
        return Failure{Failure::Kind::Invalid, std::string("Field '") + key + "' is too long"};
    // out is written only after every check passes, so a failure leaves it untouched.
    out = text;
    return std::nullopt;
}

std::optional<Failure> readBool(const nlohmann::json& object, const char* key, bool& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        return Failure{Failure::Kind::Invalid, std::string("Field '") + key + "' must be true or false"};
    out = it->get<bool>();
    return std::nullopt;
}

std::string bearerToken(const Request& request) {
    const std::string header = request.header("authorization");
    if (header.size() < 7)
        return {};
    // The seven characters "Bearer " are compared without regard to case, so "bearer x" and
    // "BEARER x" both yield "x". A shorter header, or one that is exactly "Bearer ", yields an
    // empty token.
    std::string scheme = header.substr(0, 7);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ")
        return {};
    std::string token = header.substr(7);
    // Spaces on both sides are stripped, so "Bearer  abc " gives "abc".
    while (!token.empty() && token.front() == ' ')
        token.erase(0, 1);
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    return token;
}

} // namespace zaz::server::reply
