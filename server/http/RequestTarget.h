#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zaz::server {

// The path and query of a request line's target, percent-decoded.
struct RequestTarget {
    std::string path;
    std::multimap<std::string, std::string> query;

    // Only the origin form ("/path?query") is accepted.
    static std::optional<RequestTarget> parse(std::string_view target);
};

// %XX sequences become their byte (a malformed one stays as it is); in a query, '+' is a space.
std::string percentDecode(std::string_view text, bool plusIsSpace);

} // namespace zaz::server
