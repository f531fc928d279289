#include "server/routes/Router.h"

#include "server/routes/JsonReply.h"
#include "server/services/ServerLog.h"
#include "server/services/SqlDatabase.h"

#include <exception>

namespace zaz::server {

namespace {

const char* const kDatabaseUnavailable = "The account database cannot be reached; try again shortly";

} // namespace

void Router::add(const std::string& method, const std::string& path, Handler handler,
                 std::size_t maxBodyBytes) {
    m_routes[{method, path}] = Route{std::move(handler), maxBodyBytes};
}

std::size_t Router::maxBodyBytes(const std::string& method, const std::string& path) const {
    const auto route = m_routes.find({method, path});
    return route == m_routes.end() ? kDefaultMaxBody : route->second.maxBodyBytes;
}

Reply Router::dispatch(const Request& request) const {
    try {
        const auto route = m_routes.find({request.method, request.path});
        if (route != m_routes.end())
            return route->second.handler(request);
        for (const auto& [key, handler] : m_routes) {
            if (key.second == request.path) {
                Reply reply = reply::detail(405, "Method not allowed");
                std::string allowed;
                for (const auto& [other, unused] : m_routes) {
                    if (other.second == request.path)
                        allowed += (allowed.empty() ? "" : ", ") + other.first;
                }
                reply.headers.emplace_back("Allow", allowed);
                return reply;
            }
        }
        return reply::detail(404, "Not found");
    } catch (const DatabaseError& error) {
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
