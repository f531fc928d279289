#pragma once

#include "server/http/Message.h"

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

    void add(const std::string& method, const std::string& path, Handler handler);
    Reply dispatch(const Request& request) const;

private:
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
};

} // namespace zaz::server
