#include "server/http/Session.h"

#include "server/http/ChunkQueue.h"
#include "server/http/RequestTarget.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <type_traits>
#include <vector>

namespace zaz::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = net::ssl::stream<tcp::socket>;

constexpr std::size_t kReadBufferBytes = 64 * 1024;
// While a request is handled the connection keeps a read of up to this many bytes open, to
// notice a client that leaves.
constexpr std::size_t kReadAheadBytes = 16 * 1024;
// Bytes of a streamed reply that may wait for a slow reader before the producer is held back.
constexpr std::size_t kStreamHighWater = 256 * 1024;
// After the last reply the connection reads and drops what the client still sends for this
// long, so the reply is not lost to a reset.
constexpr auto kCloseLinger = std::chrono::seconds(2);

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool carriesBody(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

bool isParseError(const beast::error_code& error) {
    return &error.category() == &http::make_error_code(http::error::bad_method).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// One request read whole, kept for as long as its handler runs.
struct Incoming {
    std::string body;
    Request request;
    Reservation reservation;
};

enum class Phase {
    Head,     // waiting for, or reading, a request line and headers
    Body,     // reading a body
    Handling, // a worker has the request; its reply is on the way
    Closing,  // the last reply is out; dropping what still comes in
};

template <class Stream>
class Session final : public Closable, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Stream stream, std::uint64_t id, std::string peer, ServingContext& context)
        : m_stream(std::move(stream))
        , m_timer(m_stream.get_executor())
        , m_buffer(kReadBufferBytes)
        , m_id(id)
        , m_peer(std::move(peer))
        , m_context(context)
        , m_chunks(kStreamHighWater) {}

    ~Session() override { m_context.connections.release(m_id); }

    void start() {
        m_context.connections.attach(m_id, this->weak_from_this());
        // Everything a connection does runs on its strand, its first step too: a stop may reach
        // it from another thread at once.
        net::dispatch(executor(), [self = shared()] { self->begin(); });
    }

    void closeWhenIdle() override {
        net::post(executor(), [self = shared()] {
            self->m_stopRequested = true;
            if (self->m_phase == Phase::Head || self->m_phase == Phase::Body)
                self->closeNow();
        });
    }

    void abandon() override { m_chunks.close(); }

private:
    // What a streamed reply's producer writes into, on its worker thread.
    class Sink final : public StreamSink {
    public:
        explicit Sink(Session& session)
            : m_session(session) {}

        bool write(std::string_view data) override {
            if (data.empty())
                return true; // an empty chunk would end the reply
            switch (m_session.m_chunks.push(m_session.frame(data))) {
            case ChunkQueue::Push::Closed:
                return false;
            case ChunkQueue::Push::QueuedIntoEmpty:
                net::post(m_session.executor(), [self = m_session.shared()] { self->writeChunks(); });
                return true;
            case ChunkQueue::Push::Queued:
                return true;
            }
            return false;
        }

        bool open() override {
            return !m_session.m_chunks.closed() && !m_session.m_peerGone && !m_session.m_context.cutting;
        }

    private:
        Session& m_session;
    };

    std::shared_ptr<Session> shared() { return this->shared_from_this(); }
    auto executor() { return m_stream.get_executor(); }
    const HttpServer::Config& config() const { return m_context.config; }

    void begin() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            armDeadline(Clock::now() + config().headDeadline);
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = shared()](beast::error_code error) {
                                         if (error)
                                             return self->closeNow();
                                         self->waitForRequest();
                                     });
        } else {
            waitForRequest();
        }
    }

    // --- reading a request ---

    void waitForRequest() {
        m_phase = Phase::Head;
        if (m_closed)
            return;
        if (m_stopRequested || m_context.stopping)
            return closeGracefully();
        armDeadline(Clock::now() + config().headDeadline);
        // A read left open while the last request was handled goes on to the head when it ends.
        if (!m_readPending)
            readHead();
    }

    void readHead() {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(config().maxHeadBytes));
        // The route's limit is known only once the head is read.
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_readPending = true;
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared()](beast::error_code error, std::size_t) {
                                    self->m_readPending = false;
                                    self->onHead(error);
                                });
    }

    void onHead(const beast::error_code& error) {
        if (m_closed)
            return;
        if (error == http::error::header_limit || error == http::error::buffer_overflow)
            return refuse(431, "Request header too large");
        if (isParseError(error))
            return refuse(400, "Bad request");
        if (error)
            return closeNow(); // the client left, or the deadline passed
        acknowledgeNow();

        m_requestStart = Clock::now();
        const auto& head = m_parser->get();
        m_method = std::string(head.method_string());
        m_version = head.version();
        m_keepAlive = head.keep_alive();
        auto target = RequestTarget::parse(head.target());
        if (!target)
            return refuse(400, "Bad request target");
        m_path = target->path;
        m_query = std::move(target->query);

        if (const auto coding = head.find(http::field::content_encoding);
            coding != head.end() && lowerCase(trim(coding->value())) != "identity")
            return refuse(415, "Content-Encoding is not supported; send the body uncompressed");
        if (const auto coding = head.find(http::field::transfer_encoding); coding != head.end()) {
            if (!m_parser->chunked())
                return refuse(400, "Bad request");
            if (lowerCase(trim(coding->value())) != "chunked")
                return refuse(415, "Only the chunked transfer coding is supported");
        }
        const bool hasLength = head.find(http::field::content_length) != head.end();
        if (!hasLength && !m_parser->chunked() && carriesBody(m_method))
            return refuse(411, "Content-Length required");

        const std::size_t limit = config().maxBodyBytes(m_method, m_path);
        const auto length = m_parser->content_length();
        if (length && *length > limit)
            return refuse(413, "Request body too large");
        // A chunked body may grow to the limit, so it takes that much from the budget.
        const std::size_t needed = length                ? static_cast<std::size_t>(*length)
                                   : m_parser->chunked() ? limit
                                                         : 0;
        if (needed > 0) {
            if (!m_context.bodies.reserve(needed))
                return refuse(503, "The service is busy; try again shortly");
            m_reservation = Reservation(m_context.bodies, needed);
        }
        m_parser->body_limit(limit);

        m_phase = Phase::Body;
        m_bodyStart = Clock::now();
        if (!m_parser->is_done() && lowerCase(trim(head[http::field::expect])) == "100-continue") {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            armDeadline(bodyDeadline());
            net::async_write(m_stream, net::buffer(kContinue),
                             [self = shared()](beast::error_code writeError, std::size_t) {
                                 if (writeError)
                                     return self->closeNow();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    // The body keeps to the minimum rate on average, after a grace period.
    Clock::time_point bodyDeadline() const {
        const std::size_t received = m_parser->get().body().size();
        return m_bodyStart + config().bodyGrace +
               std::chrono::microseconds((received + 1) * 1'000'000 / config().minBodyBytesPerSecond);
    }

    void readBody() {
        if (m_closed)
            return;
        if (m_parser->is_done())
            return handOver();
        armDeadline(bodyDeadline());
        m_readPending = true;
        http::async_read_some(m_stream, m_buffer, *m_parser,
                              [self = shared()](beast::error_code error, std::size_t) {
                                  self->m_readPending = false;
                                  self->onBody(error);
                              });
    }

    void onBody(const beast::error_code& error) {
        if (m_closed)
            return;
        if (error == http::error::body_limit)
            return refuse(413, "Request body too large");
        if (isParseError(error))
            return refuse(400, "Bad request");
        if (error)
            return closeNow();
        acknowledgeNow();
        readBody();
    }

    // Clients write a request's head and body as separate segments, and with Nagle's algorithm on
    // (Qt leaves it on) the body waits until the head is acknowledged, which the kernel would
    // delay by up to 40 ms while this side has nothing to send. Acknowledging what was read at
    // once lets the rest come at once. Quick-ack mode lapses by itself, so it is set again.
    void acknowledgeNow() {
        int on = 1;
        ::setsockopt(beast::get_lowest_layer(m_stream).native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on,
                     sizeof on);
    }

    // --- handling it ---

    void handOver() {
        disarmDeadline();
        m_phase = Phase::Handling;
        auto incoming = std::make_shared<Incoming>();
        auto message = m_parser->release();
        m_parser.reset();
        incoming->body = std::move(message.body());
        incoming->reservation = std::move(m_reservation);
        Request& request = incoming->request;
        request.method = m_method;
        request.path = m_path;
        request.query = std::move(m_query);
        request.body = incoming->body;
        for (const auto& field : message)
            request.headers.emplace(lowerCase(field.name_string()), std::string(field.value()));
        request.clientAddress = clientAddress(request);

        readAhead();
        net::post(m_context.workers, [self = shared(), incoming = std::move(incoming)]() mutable {
            self->handle(std::move(incoming));
        });
    }

    std::string clientAddress(const Request& request) const {
        if (!config().behindProxy)
            return m_peer;
        // The proxy appends the address it saw; earlier entries are the client's own claims.
        const std::string forwarded = request.header("x-forwarded-for");
        const auto comma = forwarded.rfind(',');
        const std::string_view last =
            trim(comma == std::string::npos ? std::string_view(forwarded)
                                            : std::string_view(forwarded).substr(comma + 1));
        return last.empty() ? m_peer : std::string(last);
    }

    // On a worker thread.
    void handle(std::shared_ptr<Incoming> incoming) {
        Reply reply;
        try {
            reply = m_context.handler(incoming->request);
        } catch (...) {
            reply = Reply{500, "application/json", "{\"detail\":\"Internal server error\"}", {}, {}};
        }
        incoming.reset(); // the body is not needed any more
        if (!reply.stream) {
            net::post(executor(), [self = shared(), reply = std::move(reply)]() mutable {
                self->sendReply(std::move(reply));
            });
            return;
        }
        auto produce = std::move(reply.stream);
        net::post(executor(), [self = shared(), reply = std::move(reply)]() mutable {
            self->beginStream(std::move(reply));
        });
        Sink sink(*this);
        try {
            produce(sink);
        } catch (...) {
            // What was written stands; the reply ends here.
        }
        net::post(executor(), [self = shared()] {
            self->m_streamEnded = true;
            self->writeChunks();
        });
    }

    // A read kept open while a request is handled (to see the client leave) or while closing.
    void readAhead() {
        if (m_readPending || m_closed)
            return;
        if (m_phase == Phase::Closing)
            m_buffer.consume(m_buffer.size());
        else if (m_buffer.size() > 0)
            return; // the client is there: its next request has begun
        m_readPending = true;
        m_stream.async_read_some(m_buffer.prepare(kReadAheadBytes),
                                 [self = shared()](beast::error_code error, std::size_t bytes) {
                                     self->m_readPending = false;
                                     self->onReadAhead(error, bytes);
                                 });
    }

    void onReadAhead(const beast::error_code& error, std::size_t bytes) {
        if (m_closed)
            return;
        if (error) {
            // A streamed reply has nobody left to go to; a whole one is still sent, for a
            // client that only closed its sending side.
            m_peerGone = true;
            m_chunks.close();
            if (m_phase != Phase::Handling)
                closeNow();
            return;
        }
        m_buffer.commit(bytes);
        if (m_phase == Phase::Head)
            return readHead(); // the next request began while this one was handled
        if (m_phase == Phase::Closing)
            readAhead();
    }

    bool keepAlive() const { return m_keepAlive && !m_peerGone && !m_stopRequested && !m_context.stopping; }

    // --- replying ---

    void refuse(int status, const char* detail) {
        m_keepAlive = false;
        m_reservation = {};
        if (m_requestStart == Clock::time_point{})
            m_requestStart = Clock::now();
        Reply reply;
        reply.status = status;
        // The fixed texts need no escaping.
        reply.body = std::string("{\"detail\":\"") + detail + "\"}";
        if (status == 503)
            reply.headers.emplace_back("Retry-After", "5");
        sendReply(std::move(reply));
    }

    void sendReply(Reply reply) {
        if (m_closed)
            return;
        m_status = reply.status;
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(m_version);
        response->result(static_cast<unsigned>(reply.status));
        response->set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers)
            response->insert(name, value);
        response->body() = std::move(reply.body);
        response->keep_alive(keepAlive());
        response->prepare_payload();
        if (m_method == "HEAD") {
            const auto size = response->body().size();
            response->body().clear();
            response->content_length(size);
        }
        armDeadline(Clock::now() + config().writeDeadline);
        http::async_write(m_stream, *response,
                          [self = shared(), response](beast::error_code error, std::size_t) {
                              self->onReplyWritten(error, response->keep_alive());
                          });
    }

    void beginStream(Reply reply) {
        if (m_closed)
            return;
        if (m_chunks.closed())
            return closeNow();
        m_status = reply.status;
        auto& head = m_streamHead.emplace();
        head.version(m_version);
        head.result(static_cast<unsigned>(reply.status));
        head.set(http::field::content_type, reply.contentType);
        head.set(http::field::cache_control, "no-cache");
        head.set("X-Accel-Buffering", "no"); // a proxy in front passes each piece on at once
        for (const auto& [name, value] : reply.headers)
            head.insert(name, value);
        // HTTP/1.0 has no chunks: the end of the connection ends the reply.
        head.keep_alive(chunked() && keepAlive());
        head.chunked(chunked());
        m_streamHeadWriter.emplace(head);
        m_writing = true;
        armDeadline(Clock::now() + config().writeDeadline);
        http::async_write_header(m_stream, *m_streamHeadWriter,
                                 [self = shared()](beast::error_code error, std::size_t) {
                                     self->m_writing = false;
                                     self->disarmDeadline();
                                     if (error)
                                         return self->closeNow();
                                     self->m_headSent = true;
                                     self->writeChunks();
                                 });
    }

    bool chunked() const { return m_version >= 11; }

    // On the worker thread: the framing of one piece of a streamed reply.
    std::string frame(std::string_view data) const {
        if (!chunked())
            return std::string(data);
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        std::string out;
        out.reserve(static_cast<std::size_t>(length) + data.size() + 2);
        out.append(size, static_cast<std::size_t>(length)).append(data).append("\r\n");
        return out;
    }

    void writeChunks() {
        if (m_closed || m_writing || !m_headSent)
            return;
        if (m_chunks.closed())
            return closeNow();
        m_inflight = m_chunks.takeAll();
        if (m_inflight.empty()) {
            if (m_streamEnded)
                endStream();
            return;
        }
        std::vector<net::const_buffer> buffers;
        buffers.reserve(m_inflight.size());
        for (const auto& piece : m_inflight)
            buffers.push_back(net::buffer(piece));
        m_writing = true;
        armDeadline(Clock::now() + config().writeDeadline);
        net::async_write(m_stream, buffers, [self = shared()](beast::error_code error, std::size_t bytes) {
            self->m_writing = false;
            self->disarmDeadline();
            if (error)
                return self->closeNow();
            self->m_inflight.clear();
            self->m_chunks.written(bytes);
            self->writeChunks();
        });
    }

    void endStream() {
        m_streamEnded = false;
        m_headSent = false;
        const bool keptAlive = m_streamHead->keep_alive();
        m_streamHeadWriter.reset();
        m_streamHead.reset();
        if (!chunked())
            return onReplyWritten({}, false);
        static const std::string kLastChunk = "0\r\n\r\n";
        m_writing = true;
        armDeadline(Clock::now() + config().writeDeadline);
        net::async_write(m_stream, net::buffer(kLastChunk),
                         [self = shared(), keptAlive](beast::error_code error, std::size_t) {
                             self->m_writing = false;
                             self->onReplyWritten(error, keptAlive);
                         });
    }

    void onReplyWritten(const beast::error_code& error, bool keptAlive) {
        disarmDeadline();
        logRequest();
        if (error)
            return closeNow();
        if (!keptAlive)
            return closeGracefully();
        waitForRequest();
    }

    void logRequest() {
        if (m_status == 0)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_requestStart);
        if (m_context.log)
            m_context.log(m_method.empty() ? "-" : m_method, m_path.empty() ? "-" : m_path, m_status,
                          ms.count());
        m_status = 0;
        m_method.clear();
        m_path.clear();
        m_requestStart = {};
    }

    // --- ending ---

    void closeGracefully() {
        if (m_closed)
            return;
        m_phase = Phase::Closing;
        beast::error_code ignored;
        beast::get_lowest_layer(m_stream).shutdown(tcp::socket::shutdown_send, ignored);
        armDeadline(Clock::now() + kCloseLinger);
        readAhead();
    }

    void closeNow() {
        if (m_closed)
            return;
        m_closed = true;
        m_chunks.close();
        disarmDeadline();
        logRequest(); // a streamed reply the client left in the middle of
        auto& socket = beast::get_lowest_layer(m_stream);
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    void armDeadline(Clock::time_point at) {
        const std::uint64_t generation = ++m_deadlineGeneration;
        m_timer.expires_at(at);
        m_timer.async_wait([self = shared(), generation](beast::error_code error) {
            if (!error && generation == self->m_deadlineGeneration)
                self->closeNow();
        });
    }

    void disarmDeadline() {
        ++m_deadlineGeneration;
        m_timer.cancel();
    }

    Stream m_stream;
    net::steady_timer m_timer;
    std::uint64_t m_deadlineGeneration = 0;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    const std::uint64_t m_id;
    const std::string m_peer;
    ServingContext& m_context;

    Phase m_phase = Phase::Head;
    bool m_readPending = false;
    bool m_closed = false;
    bool m_stopRequested = false;
    std::atomic<bool> m_peerGone{false};

    // The request in hand.
    Clock::time_point m_requestStart{};
    Clock::time_point m_bodyStart{};
    std::string m_method;
    std::string m_path;
    std::multimap<std::string, std::string> m_query;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    int m_status = 0; // of the reply under way
    Reservation m_reservation;

    // A streamed reply.
    ChunkQueue m_chunks;
    std::optional<http::response<http::empty_body>> m_streamHead;
    std::optional<http::response_serializer<http::empty_body>> m_streamHeadWriter;
    std::vector<std::string> m_inflight;
    bool m_writing = false;
    bool m_headSent = false;
    bool m_streamEnded = false;
};

} // namespace

void serveConnection(tcp::socket socket, std::uint64_t id, std::string peerAddress, ServingContext& context) {
    if (context.tls) {
        std::make_shared<Session<TlsStream>>(TlsStream(std::move(socket), *context.tls), id,
                                             std::move(peerAddress), context)
            ->start();
    } else {
        std::make_shared<Session<tcp::socket>>(std::move(socket), id, std::move(peerAddress), context)
            ->start();
    }
}

} // namespace zaz::server
