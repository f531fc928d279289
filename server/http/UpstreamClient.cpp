/*
 * Calls an upstream HTTP service through cpp-httplib, building a fresh client with keep-alive off
 * for every call. fromUrl splits a base URL into an origin and a path prefix that each request
 * path is appended to. postStreaming hands a 200 reply's body to the caller piece by piece and can
 * be aborted from another thread; postMultipart and get gather a whole reply. Each returns a
 * Response whose delivered flag says a reply head arrived.
 */
#include "server/http/UpstreamClient.h"

#include <filesystem>
#include <httplib.h>

namespace zaz::server {
namespace {

// At most this many bytes of a non-200 streamed reply's body are kept, for an error message.
constexpr std::size_t kErrorBodyLimit = 4096;

void configure(httplib::Client& client, int connectSeconds, int readSeconds) {
    client.set_connection_timeout(connectSeconds);
    client.set_read_timeout(readSeconds);
    client.set_write_timeout(30);
    client.set_keep_alive(false);
    // A request goes out as two writes (headers, then body): with Nagle's algorithm the body
    // waits for the model's delayed acknowledgement of the headers, about 40 ms.
    client.set_tcp_nodelay(true);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    client.enable_server_certificate_verification(true);
    // The system CA bundle is used for verifying the server only where that file exists; otherwise
    // no CA path is set here.
    const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (std::filesystem::exists(bundle))
        client.set_ca_cert_path(bundle);
#endif
}

httplib::Headers toHeaders(const UpstreamClient::Headers& headers) {
    httplib::Headers out;
    for (const auto& [name, value] : headers)
        out.emplace(name, value);
    return out;
}

} // namespace

std::optional<UpstreamClient> UpstreamClient::fromUrl(const std::string& baseUrl, std::string& error) {
    std::string rest;
    std::string scheme;
    if (baseUrl.rfind("http://", 0) == 0) {
        scheme = "http";
        rest = baseUrl.substr(7);
    } else if (baseUrl.rfind("https://", 0) == 0) {
        scheme = "https";
        rest = baseUrl.substr(8);
    } else {
        error = "the URL must start with http:// or https://";
        return std::nullopt;
    }
    const auto slash = rest.find('/');
    const std::string hostPort = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (hostPort.empty() || hostPort.find('@') != std::string::npos ||
        prefix.find('?') != std::string::npos) {
        error = "the URL needs a host and no credentials or query";
        return std::nullopt;
    }
    UpstreamClient client;
    client.m_origin = scheme + "://" + hostPort;
    client.m_pathPrefix = prefix;
    return client;
}

UpstreamClient::Response UpstreamClient::postStreaming(const std::string& path, const std::string& jsonBody,
                                                       const Headers& headers, const DataReceiver& onData,
                                                       Cancellation& cancellation) const {
    Response result;
    httplib::Client client(m_origin);
    configure(client, m_connectTimeoutSeconds, m_readTimeoutSeconds);
    // The abort hook stops this local client from another thread. It holds a reference to the
    // client, so it is cleared as soon as send returns, before the client goes out of scope.
    cancellation.setAbort([&client] { client.stop(); });

    httplib::Request request;
    request.method = "POST";
    request.path = m_pathPrefix + path;
    request.headers = toHeaders(headers);
    request.set_header("Content-Type", "application/json");
    request.body = jsonBody;
    request.response_handler = [&result](const httplib::Response& response) {
        result.status = response.status;
        result.delivered = true;
        return true;
    };
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (cancellation.cancelled())
            return false;
        // A non-200 body is collected, not forwarded. With 4000 bytes held and a 200-byte piece,
        // 96 are appended and the rest dropped, while reading goes on.
        if (result.status != 200) {
            if (result.body.size() < kErrorBodyLimit)
                result.body.append(data, std::min(length, kErrorBodyLimit - result.body.size()));
            return true;
        }
        // Returning false from onData stops the transfer.
        return onData(std::string_view(data, length));
    };

    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool ok = client.send(request, response, error);
    cancellation.clearAbort();
    // Read after send, so a cancel that came during the call is reported even when send fails
    // because of it.
    result.cancelled = cancellation.cancelled();
    if (!ok)
        result.error = httplib::to_string(error);
    return result;
}

UpstreamClient::Response UpstreamClient::postMultipart(const std::string& path,
                                                       const std::vector<Part>& parts,
                                                       const Headers& headers) const {
    Response result;
    httplib::Client client(m_origin);
    configure(client, m_connectTimeoutSeconds, m_readTimeoutSeconds);
    httplib::MultipartFormDataItems items;
    for (const auto& part : parts)
        items.push_back({part.name, part.content, part.filename, part.contentType});
    auto reply = client.Post(m_pathPrefix + path, toHeaders(headers), items);
    if (!reply) {
        result.error = httplib::to_string(reply.error());
        return result;
    }
    result.delivered = true;
    result.status = reply->status;
    result.body = reply->body;
    return result;
}

UpstreamClient::Response UpstreamClient::get(const std::string& path, const Headers& headers,
                                             std::size_t maxBodyBytes) const {
    Response result;
    httplib::Client client(m_origin);
    configure(client, m_connectTimeoutSeconds, m_readTimeoutSeconds);
    bool tooLong = false;
    auto reply = client.Get(
        m_pathPrefix + path, toHeaders(headers),
        [&result](const httplib::Response& response) {
            result.status = response.status;
            result.delivered = true;
            return true;
        },
        [&](const char* data, size_t length) {
            // The transfer stops once the next piece would pass the limit. With 90 bytes held, a
            // limit of 100 and a 20-byte piece, tooLong is set.
            if (result.body.size() + length > maxBodyBytes) {
                tooLong = true;
                return false;
            }
            result.body.append(data, length);
            return true;
        });
    // Checked before reply, since stopping the transfer also makes the call fail; delivered is
    // cleared so the partial body is not taken as a reply.
    if (tooLong) {
        result.error = "the reply is longer than " + std::to_string(maxBodyBytes) + " bytes";
        result.delivered = false;
        return result;
    }
    if (!reply) {
        result.error = httplib::to_string(reply.error());
        // unreachable is set only for a connection failure, not for timeouts or other errors.
        result.unreachable = reply.error() == httplib::Error::Connection;
    }
    return result;
}

} // namespace zaz::server
