#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zaz::server {

// One incoming request, as the routes see it. The body views the transport's buffer and is only
// valid while the route handler runs.
struct Request {
    std::string method;
    std::string path;
    std::string_view body;
    std::string clientAddress;
    std::map<std::string, std::string> headers; // names in lower case
    std::multimap<std::string, std::string> query;

    std::string header(const std::string& lowerName) const;
    bool hasQuery(const std::string& name) const { return query.count(name) > 0; }
    std::string queryValue(const std::string& name) const;
};

// Where a streamed reply writes. write() returns false once the client is gone.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual bool write(std::string_view data) = 0;
    // False when the client has gone or the service is stopping.
    virtual bool open() = 0;
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the reply is sent chunked and this writes the body on the worker thread.
    std::function<void(StreamSink&)> stream;
};

using RequestHandler = std::function<Reply(const Request&)>;

} // namespace zaz::server
