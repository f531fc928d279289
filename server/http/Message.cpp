/*
 * Looks up a header by lower-case name or a query value, giving an empty string when absent, so
 * absence and an empty value look alike.
 */
#include "server/http/Message.h"

namespace zaz::server {

std::string Request::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::string Request::queryValue(const std::string& name) const {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

} // namespace zaz::server
