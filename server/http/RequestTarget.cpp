/*
 * Splits an origin-form request target at its first '?'. The path is percent-decoded as it stands.
 * The query is broken on '&' into name/value pairs, each decoded with '+' read as a space.
 */
#include "server/http/RequestTarget.h"

namespace zaz::server {
namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which
// percentDecode treats as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Two characters must follow the '%': a trailing "%4" is copied literally, while "%41"
        // becomes "A".
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plusIsSpace && c == '+' ? ' ' : c;
    }
    return out;
}

std::optional<RequestTarget> RequestTarget::parse(std::string_view target) {
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    RequestTarget out;
    const auto question = target.find('?');
    // With no '?', substr(0, npos) takes the whole target as the path.
    out.path = percentDecode(target.substr(0, question), false);
    if (question == std::string_view::npos)
        return out;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pairs, as from "a&&b" or a trailing '&', are skipped.
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        // A pair without '=' gets an empty value, and repeated names all stay in the multimap.
        out.query.emplace(percentDecode(pair.substr(0, eq), true),
                          eq == std::string_view::npos ? std::string()
                                                       : percentDecode(pair.substr(eq + 1), true));
    }
    return out;
}

} // namespace zaz::server
