#include "server/http/HttpServer.h"

#include <cctype>
#include <chrono>
#include <httplib.h>
#include <sys/socket.h>

namespace zaz::server {
namespace {

using Clock = std::chrono::steady_clock;

// A request is handled from routing to logging on one worker thread.
thread_local Clock::time_point t_requestStart{};

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

const char* reasonDetail(int status) {
    switch (status) {
    case 400:
        return "Bad request";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 413:
        return "Request body too large";
    case 414:
        return "Request URI too long";
    case 416:
        return "Range not satisfiable";
    default:
        return status >= 500 ? "Internal server error" : "Request failed";
    }
}

std::string detailJson(const char* detail) {
    // The fixed texts above need no escaping.
    return std::string("{\"detail\":\"") + detail + "\"}";
}

class ChunkSink final : public StreamSink {
public:
    ChunkSink(httplib::DataSink& sink, const std::atomic<bool>& stopping)
        : m_sink(sink)
        , m_stopping(stopping) {}

    bool write(std::string_view data) override {
        if (m_failed)
            return false;
        if (data.empty())
            return true; // an empty chunk would end the reply
        if (!m_sink.write(data.data(), data.size()))
            m_failed = true;
        return !m_failed;
    }

    bool open() override { return !m_failed && !m_stopping.load() && m_sink.is_writable(); }
    bool failed() const { return m_failed; }

private:
    httplib::DataSink& m_sink;
    const std::atomic<bool>& m_stopping;
    bool m_failed = false;
};

} // namespace

HttpServer::HttpServer(Config config, RequestHandler handler, RequestLog log)
    : m_config(std::move(config))
    , m_handler(std::move(handler))
    , m_log(std::move(log)) {}

HttpServer::~HttpServer() = default;

bool HttpServer::tlsAvailable() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    return true;
#else
    return false;
#endif
}

Reply HttpServer::dispatch(const void* raw) const {
    const auto& in = *static_cast<const httplib::Request*>(raw);
    Request request;
    request.method = in.method;
    request.path = in.path;
    request.body = std::string_view(in.body);
    for (const auto& [name, value] : in.headers)
        request.headers.emplace(lowerCase(name), value);
    for (const auto& [name, value] : in.params)
        request.query.emplace(name, value);
    request.clientAddress = in.remote_addr;
    if (m_config.behindProxy) {
        // The proxy appends the address it saw; earlier entries are the client's own claims.
        const std::string forwarded = in.get_header_value("X-Forwarded-For");
        const auto comma = forwarded.rfind(',');
        const std::string last = trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
        if (!last.empty())
            request.clientAddress = last;
    }
    return m_handler(request);
}

bool HttpServer::bind(std::string& error) {
    if (tls()) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        auto ssl = std::make_unique<httplib::SSLServer>(m_config.tlsCert.c_str(), m_config.tlsKey.c_str());
        if (!ssl->is_valid()) {
            error = "cannot load the TLS certificate or key";
            return false;
        }
        m_server = std::move(ssl);
#else
        error = "this build has no TLS support";
        return false;
#endif
    } else {
        m_server = std::make_unique<httplib::Server>();
    }

    auto& server = *m_server;
    const std::size_t threads = m_config.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(m_config.maxBodyBytes);
    server.set_tcp_nodelay(true);
    // The packaged library listens with a backlog of 5, far too few when many clients connect at
    // once; note the listening socket here and widen its queue after binding.
    int listeningSocket = -1;
    server.set_socket_options([&listeningSocket](socket_t sock) {
        httplib::default_socket_options(sock);
        listeningSocket = sock;
    });
    server.set_read_timeout(15);
    server.set_write_timeout(30);
    server.set_keep_alive_timeout(5);

    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_requestStart = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto route = [this](const httplib::Request& in, httplib::Response& out) {
        Reply reply = dispatch(&in);
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name, value);
        if (reply.stream) {
            out.set_header("Cache-Control", "no-cache");
            out.set_header("X-Accel-Buffering", "no");
            auto writer = std::move(reply.stream);
            out.set_chunked_content_provider(reply.contentType,
                                             [this, writer](size_t, httplib::DataSink& sink) {
                                                 ChunkSink chunks(sink, m_stopping);
                                                 writer(chunks);
                                                 if (chunks.failed())
                                                     return false; // the client is gone: drop the connection
                                                 sink.done();
                                                 return true;
                                             });
        } else {
            out.set_content(reply.body, reply.contentType);
        }
    };
    server.Get(".*", route);
    server.Post(".*", route);
    server.Put(".*", route);
    server.Patch(".*", route);
    server.Delete(".*", route);
    server.Options(".*", route);

    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Replies the routes wrote keep their body; the transport's own refusals get a detail.
            if (!res.body.empty() || res.is_chunked_content_provider_)
                return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(detailJson(reasonDetail(res.status)), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(detailJson("Internal server error"), "application/json");
    });
    server.set_logger([this](const httplib::Request& in, const httplib::Response& out) {
        long long ms = 0;
        if (t_requestStart != Clock::time_point{}) {
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t_requestStart).count();
            t_requestStart = {};
        }
        if (m_log)
            m_log(in.method.empty() ? "-" : in.method, in.path.empty() ? "-" : in.path, out.status, ms);
    });

    if (m_config.port == 0) {
        const int port = server.bind_to_any_port(m_config.host);
        if (port <= 0) {
            error = "cannot bind to " + m_config.host;
            return false;
        }
        m_boundPort = port;
    } else {
        if (!server.bind_to_port(m_config.host, m_config.port)) {
            error = "cannot bind to " + m_config.host + ":" + std::to_string(m_config.port);
            return false;
        }
        m_boundPort = m_config.port;
    }
    if (listeningSocket >= 0)
        ::listen(listeningSocket, 1024);
    return true;
}

bool HttpServer::run() {
    return m_server && m_server->listen_after_bind();
}

bool HttpServer::running() const {
    return m_server && m_server->is_running();
}

void HttpServer::stop() {
    m_stopping = true;
    if (m_server)
        m_server->stop();
}

} // namespace zaz::server
