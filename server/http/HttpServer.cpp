/*
 * Runs the listener on a Boost.Asio io_context served by ioThreads threads and hands each admitted
 * socket to serveConnection with one shared ServingContext holding the handler, worker pool,
 * connection table, body budget and the stopping and cutting flags. bind loads TLS and opens the
 * listening socket, run accepts and loops until the io_context has no work or is stopped, and stop
 * posts the shutdown onto that loop. Shutdown goes in stages: the acceptor closes, idle
 * connections close, drain polls until the table empties or the grace ends, then sets cutting, and
 * after kCutGrace more stops the loop.
 */
#include "server/http/HttpServer.h"

#include "server/http/ByteBudget.h"
#include "server/http/ConnectionTable.h"
#include "server/http/Session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <openssl/ssl.h>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace zaz::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

// How long streams cut off at the end of a stop have to write their last words.
constexpr auto kCutGrace = std::chrono::seconds(2);

// Each connection is a file descriptor, and so is each request it leads to the model service.
void raiseOpenFileLimit(std::size_t connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Two descriptors per connection plus 256 spare: 1024 connections want 2304. Only the soft
    // limit is raised, capped by the hard limit unless that is unlimited, and a failed setrlimit
    // is ignored.
    const rlim_t wanted = static_cast<rlim_t>(connections) * 2 + 256;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string clientAddress(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    // A client reaching a dual-stack socket over IPv4 shows up as an IPv4-mapped IPv6 address;
    // unmapping it makes the per-address cap count that client under one form.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

} // namespace

// Members are in the order they may be torn down in reverse: a connection still held by a
// worker or a queued handler outlives the loop and needs the table to sign off.
struct HttpServer::Impl {
    // context is built last from references to the members above it; its TLS pointer stays null
    // until bind loads a certificate.
    Impl(const Config& config, RequestHandler requestHandler, RequestLog requestLog)
        : handler(std::move(requestHandler))
        , log(std::move(requestLog))
        , connections(config.maxConnections, config.maxConnectionsPerAddress)
        , bodies(config.maxBufferedBodyBytes)
        , workers(config.threads)
        , acceptor(io)
        , retryTimer(io)
        , drainTimer(io)
        , context{config, handler, log, workers, connections, bodies, stopping, cutting, nullptr} {}

    void accept();
    void admit(tcp::socket socket);
    void drain(Clock::time_point giveUpAt);

    RequestHandler handler;
    RequestLog log;
    ConnectionTable connections;
    ByteBudget bodies;
    std::atomic<bool> stopping{false};
    std::atomic<bool> cutting{false};
    std::atomic<bool> running{false};
    std::optional<net::ssl::context> tls;
    net::io_context io;
    net::thread_pool workers;
    tcp::acceptor acceptor;
    net::steady_timer retryTimer;
    net::steady_timer drainTimer;
    ServingContext context;
    int port = 0;
};

void HttpServer::Impl::accept() {
    // Each accepted socket gets a fresh strand as its executor.
    acceptor.async_accept(net::make_strand(io), [this](ErrorCode error, tcp::socket socket) {
        // stop closes the acceptor, so the chain of accepts ends here and queues nothing more for
        // the loop.
        if (error == net::error::operation_aborted || !acceptor.is_open())
            return;
        if (error) {
            // Out of file descriptors, most likely: wait for some to be freed rather than spin.
            retryTimer.expires_after(std::chrono::milliseconds(100));
            retryTimer.async_wait([this](ErrorCode timerError) {
                if (!timerError)
                    accept();
            });
            return;
        }
        admit(std::move(socket));
        // Re-arming only after a socket is handed off keeps a single accept outstanding.
        accept();
    });
}

void HttpServer::Impl::admit(tcp::socket socket) {
    ErrorCode error;
    const auto remote = socket.remote_endpoint(error);
    if (error)
        return; // gone already
    std::string address = clientAddress(remote);
    // The address is counted before anything is read, so a refused client costs no buffer.
    const auto id = connections.admit(address);
    if (!id) {
        socket.close(error); // over a cap: closed at once, nothing read
        return;
    }
    socket.set_option(tcp::no_delay(true), error);
    serveConnection(std::move(socket), *id, std::move(address), context);
}

void HttpServer::Impl::drain(Clock::time_point giveUpAt) {
    if (connections.size() == 0)
        return; // nothing left to do: the loop ends by itself
    // Example with stopGrace 10 s: connections still open at 10 s set cutting and get until about
    // 12 s, when the second pass finds cutting already set and stops the io_context outright.
    if (Clock::now() >= giveUpAt) {
        if (cutting.exchange(true)) {
            io.stop();
            return;
        }
        // Streams still open are told to end; they get a moment to say so to their clients.
        giveUpAt = Clock::now() + kCutGrace;
    }
    drainTimer.expires_after(std::chrono::milliseconds(50));
    // The result of the wait is ignored, so drain reruns every 50 ms until the table empties or
    // the loop is stopped.
    drainTimer.async_wait([this, giveUpAt](ErrorCode) { drain(giveUpAt); });
}

HttpServer::HttpServer(Config config, RequestHandler handler, RequestLog log)
    : m_config(std::move(config))
    , m_impl(std::make_unique<Impl>(m_config, std::move(handler), std::move(log))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(std::string& error) {
    auto& impl = *m_impl;
    const std::string where = m_config.host + ":" + std::to_string(m_config.port);
    // TLS is loaded before the socket is opened, so a bad certificate or key fails before the port
    // is taken; TLS 1.2 is the oldest version accepted.
    if (tls()) {
        auto& context = impl.tls.emplace(net::ssl::context::tls_server);
        ErrorCode tlsError;
        context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                                net::ssl::context::no_sslv3 | net::ssl::context::single_dh_use,
                            tlsError);
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
        if (!tlsError)
            context.use_certificate_chain_file(m_config.tlsCert, tlsError);
        if (!tlsError)
            context.use_private_key_file(m_config.tlsKey, net::ssl::context::pem, tlsError);
        // Each TLS step runs only when the one before succeeded, and any failure gives the same
        // message.
        if (tlsError) {
            error = "cannot load the TLS certificate or key";
            return false;
        }
        impl.context.tls = &context;
    }

    ErrorCode netError;
    tcp::resolver resolver(impl.io);
    const auto endpoints =
        resolver.resolve(m_config.host, std::to_string(m_config.port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, netError);
    if (netError || endpoints.empty()) {
        error = "cannot bind to " + where + ": unknown address";
        return false;
    }
    // Only the first resolved endpoint is bound.
    const tcp::endpoint endpoint = *endpoints.begin();
    impl.acceptor.open(endpoint.protocol(), netError);
    if (!netError)
        impl.acceptor.set_option(net::socket_base::reuse_address(true), netError);
    if (!netError)
        impl.acceptor.bind(endpoint, netError);
    if (!netError)
        impl.acceptor.listen(net::socket_base::max_listen_connections, netError);
    if (netError) {
        error = "cannot bind to " + where + ": " + netError.message();
        impl.acceptor.close(netError);
        return false;
    }
    // With port 0 the system picks the port, and it is read back here for port().
    impl.port = impl.acceptor.local_endpoint(netError).port();
    raiseOpenFileLimit(m_config.maxConnections);
    return true;
}

int HttpServer::port() const {
    return m_impl->port;
}

bool HttpServer::run() {
    auto& impl = *m_impl;
    if (!impl.acceptor.is_open())
        return false;
    // The calling thread is one of the ioThreads loop threads: with ioThreads 2 one helper starts.
    impl.accept();
    std::vector<std::thread> helpers;
    const auto loop = [&impl] {
        for (;;) {
            try {
                // run returns when the io_context runs out of work or is stopped; an exception
                // from a handler restarts run rather than ending that thread.
                impl.io.run();
                return;
            } catch (const std::exception&) {
                // One connection's failure must not end the others; keep the loop going.
            }
        }
    };
    for (std::size_t i = 1; i < m_config.ioThreads; ++i)
        helpers.emplace_back(loop);
    impl.running = true;
    loop();
    for (auto& helper : helpers)
        helper.join();
    impl.running = false;
    // Whatever a worker still writes has nowhere to go.
    impl.connections.abandonAll();
    // Joining only after abandonAll lets a worker still writing to a connection give up, so the
    // join can finish.
    impl.workers.join();
    return true;
}

bool HttpServer::running() const {
    return m_impl->running;
}

void HttpServer::stop() {
    auto& impl = *m_impl;
    // The exchange makes only the first call after run starts post a shutdown; later or earlier
    // calls return at once.
    if (!impl.running || impl.stopping.exchange(true))
        return;
    // Posted so the acceptor, timers and table are touched on the loop's threads rather than the
    // caller's.
    net::post(impl.io, [&impl, grace = m_config.stopGrace] {
        ErrorCode ignored;
        impl.acceptor.close(ignored);
        impl.retryTimer.cancel();
        impl.connections.closeAllWhenIdle();
        impl.drain(Clock::now() + grace);
    });
}

} // namespace zaz::server
