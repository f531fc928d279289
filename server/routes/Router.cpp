/*
 * Keeps routes in a map keyed by method and path pattern. dispatch first looks for an exact key,
 * then for any pattern that matches. When nothing fits it answers 405 with an Allow list, or 404.
 * It turns any exception into a logged 503 or 500. maxBodyBytes uses the same lookup as dispatch.
 */
#include "server/routes/Router.h"

#include "server/routes/JsonReply.h"
#include "server/services/ServerLog.h"
#include "server/services/SqlDatabase.h"

#include <algorithm>
#include <exception>

namespace zaz::server {

namespace {

const char* const kDatabaseUnavailable = "The account database cannot be reached; try again shortly";

} // namespace

void Router::add(const std::string& method, const std::string& path, Handler handler,
                 std::size_t maxBodyBytes) {
    // Adding the same method and path again replaces the earlier handler and limit.
    m_routes[{method, path}] = Route{std::move(handler), maxBodyBytes};
}

bool Router::matches(const std::string& pattern, const std::string& path) {
    std::size_t p = 0;
    std::size_t q = 0;
    while (p < pattern.size() && q < path.size()) {
        if (p > 0 && pattern[p - 1] == '/' && pattern[p] == '*' &&
            (p + 1 == pattern.size() || pattern[p + 1] == '/')) {
            const std::size_t end = std::min(path.find('/', q), path.size());
            if (end == q)
                return false;
            ++p;
            q = end;
        } else if (pattern[p++] != path[q++]) {
            return false;
        }
    }
    // Both strings must be used up, so "/health" does not match "/health/x".
    return p == pattern.size() && q == path.size();
}

Router::Routes::const_iterator Router::find(const std::string& method, const std::string& path) const {
    if (const auto exact = m_routes.find({method, path}); exact != m_routes.end())
        return exact;
    // Patterns are tried in map order, so when two patterns match the same path, the one that
    // sorts first wins.
    for (auto route = m_routes.begin(); route != m_routes.end(); ++route) {
        if (route->first.first == method && matches(route->first.second, path))
            return route;
    }
    return m_routes.end();
}

std::size_t Router::maxBodyBytes(const std::string& method, const std::string& path) const {
    const auto route = find(method, path);
    return route == m_routes.end() ? kDefaultMaxBody : route->second.maxBodyBytes;
}

Reply Router::dispatch(const Request& request) const {
    try {
        const auto route = find(request.method, request.path);
        if (route != m_routes.end())
            return route->second.handler(request);
        // A path that matches a route under another method gets 405. The Allow header lists every
        // method whose pattern matches, joined by ", ".
        for (const auto& [key, handler] : m_routes) {
            if (matches(key.second, request.path)) {
                Reply reply = reply::detail(405, "Method not allowed");
                std::string allowed;
                for (const auto& [other, unused] : m_routes) {
                    if (matches(other.second, request.path))
                        allowed += (allowed.empty() ? "" : ", ") + other.first;
                }
                reply.headers.emplace_back("Allow", allowed);
                return reply;
            }
        }
        return reply::detail(404, "Not found");
    } catch (const DatabaseError& error) {
        // Only an unreachable database gets 503 with Retry-After: 5. Other database errors, and
        // every other exception, end in the 500 below.
        if (error.kind() == DatabaseError::Kind::Unavailable) {
            log::line("database unavailable on " + log::printable(request.path) + ": " + error.what());
            Reply reply = reply::detail(503, kDatabaseUnavailable);
            reply.headers.emplace_back("Retry-After", "5");
            return reply;
        }
        log::line("internal error on " + log::printable(request.path) + ": " + error.what());
    } catch (const std::exception& error) {
        log::line("internal error on " + log::printable(request.path) + ": " + error.what());
    } catch (...) {
        log::line("internal error on " + log::printable(request.path));
    }
    return reply::detail(500, "Internal server error");
}

} // namespace zaz::server
