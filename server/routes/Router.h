#pragma once

#include "server/http/Message.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace zaz::server {

// Finds the handler of a request. dispatch() never throws: whatever escapes a handler becomes a
// JSON 500 and one log line.
class Router {
public:
    using Handler = std::function<Reply(const Request&)>;
    // What a request may carry when its route says nothing else (or it has no route).
    static constexpr std::size_t kDefaultMaxBody = 64 * 1024;

    // maxBodyBytes: the most body bytes a request for this route may carry. A segment "*" of
    // `path` matches any one non-empty segment (an id the handler reads from the request's path).
    void add(const std::string& method, const std::string& path, Handler handler,
             std::size_t maxBodyBytes = kDefaultMaxBody);
    Reply dispatch(const Request& request) const;
    std::size_t maxBodyBytes(const std::string& method, const std::string& path) const;

private:
    struct Route {
        Handler handler;
        std::size_t maxBodyBytes;
    };
    using Routes = std::map<std::pair<std::string, std::string>, Route>;
    static bool matches(const std::string& pattern, const std::string& path);
    Routes::const_iterator find(const std::string& method, const std::string& path) const;
    Routes m_routes;
};

} // namespace zaz::server
