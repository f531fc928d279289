#pragma once

#include "server/http/Message.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace zaz::server {

// The listening side: a thread pool, plain HTTP or TLS, one callback per finished request.
class HttpServer {
public:
    struct Config {
        std::string host = "127.0.0.1";
        int port = 8787; // 0 picks a free port
        std::size_t threads = 256;
        std::size_t maxBodyBytes = 25u * 1024u * 1024u;
        std::string tlsCert;
        std::string tlsKey;
        bool behindProxy = false; // client address from X-Forwarded-For
    };
    using RequestLog = std::function<void(const std::string& method, const std::string& path, int status,
                                          long long milliseconds)>;

    HttpServer(Config config, RequestHandler handler, RequestLog log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the socket; on failure returns false and fills error.
    bool bind(std::string& error);
    int port() const { return m_boundPort; }
    bool tls() const { return !m_config.tlsCert.empty(); }
    // Serves until stop(); returns false when the loop could not run.
    bool run();
    // True once run() accepts connections; stop() before that has no effect.
    bool running() const;
    // Safe from any thread; open streams see StreamSink::open() == false and end.
    void stop();

    static bool tlsAvailable();

private:
    Reply dispatch(const void* request) const;

    Config m_config;
    RequestHandler m_handler;
    RequestLog m_log;
    std::unique_ptr<httplib::Server> m_server;
    std::atomic<bool> m_stopping{false};
    int m_boundPort = 0;
};

} // namespace zaz::server
