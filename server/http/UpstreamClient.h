#pragma once

#include "server/http/Cancellation.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zaz::server {

// Outgoing HTTP(S) requests to an OpenAI-compatible service given by its base URL.
class UpstreamClient {
public:
    struct Response {
        bool delivered = false; // a status line arrived
        int status = 0;
        std::string body;         // whole body for plain calls; the first few KiB of a failed stream
        std::string error;        // transport failure, empty when delivered
        bool unreachable = false; // nothing took the connection
        bool cancelled = false;
    };
    struct Part {
        std::string name;
        std::string content;
        std::string filename;
        std::string contentType;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Gets each piece of a 200 body as it arrives; returning false aborts the request.
    using DataReceiver = std::function<bool(std::string_view)>;

    // Accepts http:// and https:// URLs with an optional port and path prefix.
    static std::optional<UpstreamClient> fromUrl(const std::string& baseUrl, std::string& error);

    void setReadTimeoutSeconds(int seconds) { m_readTimeoutSeconds = seconds; }
    void setConnectTimeoutSeconds(int seconds) { m_connectTimeoutSeconds = seconds; }

    Response postStreaming(const std::string& path, const std::string& jsonBody, const Headers& headers,
                           const DataReceiver& onData, Cancellation& cancellation) const;
    Response postMultipart(const std::string& path, const std::vector<Part>& parts,
                           const Headers& headers) const;
    // A GET whose body is read up to maxBodyBytes; a longer one fails as too long.
    Response get(const std::string& path, const Headers& headers, std::size_t maxBodyBytes) const;

    const std::string& origin() const { return m_origin; }

private:
    std::string m_origin;     // scheme://host:port
    std::string m_pathPrefix; // e.g. /v1
    int m_readTimeoutSeconds = 60;
    int m_connectTimeoutSeconds = 10;
};

} // namespace zaz::server
