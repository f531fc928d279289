#pragma once

#include "server/http/Message.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zaz::server {

// The listening side: a few I/O threads read and write every connection; requests that have
// arrived whole run on a pool of workers, so a slow or idle client never holds a worker.
class HttpServer {
public:
    using BodyLimit = std::function<std::size_t(const std::string& method, const std::string& path)>;
    static constexpr std::size_t kDefaultBodyLimit = 64 * 1024;

    struct Config {
        std::string host = "127.0.0.1";
        int port = 8787;           // 0 picks a free port
        std::size_t threads = 256; // workers
        std::size_t ioThreads = 2;
        std::string tlsCert;
        std::string tlsKey;
        bool behindProxy = false; // client address from X-Forwarded-For

        // Body bytes a request may carry, after any transfer coding is undone.
        BodyLimit maxBodyBytes = [](const std::string&, const std::string&) { return kDefaultBodyLimit; };
        // Request bodies held at once, all connections together.
        std::size_t maxBufferedBodyBytes = 256u * 1024u * 1024u;
        std::size_t maxConnections = 1024;
        std::size_t maxConnectionsPerAddress = 32; // 0: no cap
        std::size_t maxHeadBytes = 16 * 1024;

        // The request line and headers arrive whole within this of the connection being ready
        // for them (accepted, or the previous reply sent); an idle connection closes then too.
        std::chrono::seconds headDeadline{10};
        // The body arrives within bodyGrace plus its size at minBodyBytesPerSecond.
        std::chrono::seconds bodyGrace{10};
        std::size_t minBodyBytesPerSecond = 32 * 1024;
        // Each write of a reply (a streamed one is written piece by piece) finishes within this.
        std::chrono::seconds writeDeadline{30};
        // How long stop() lets open requests and answer streams finish; streams still open then
        // are ended with an error, and the connections closed shortly after.
        std::chrono::seconds stopGrace{10};
    };
    using RequestLog = std::function<void(const std::string& method, const std::string& path, int status,
                                          long long milliseconds)>;

    HttpServer(Config config, RequestHandler handler, RequestLog log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the socket; on failure returns false and fills error.
    bool bind(std::string& error);
    int port() const;
    bool tls() const { return !m_config.tlsCert.empty(); }
    // Serves until stop(); returns false when the loop could not run.
    bool run();
    // True once run() accepts connections; stop() before that has no effect.
    bool running() const;
    // Safe from any thread. No new connections are taken; open requests and streams go on until
    // they end or the stop grace is over, when streams see StreamSink::open() == false and end.
    void stop();

private:
    struct Impl;
    Config m_config;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zaz::server
