/*
 * Connects one model run to one client connection. produce() runs on its own thread and appends
 * each fragment to m_fragments under m_mutex, signalling m_changed; pump() runs on the
 * connection's worker, takes the whole queue on each wake and writes each fragment as a
 * JSON-encoded data line. It ends with [DONE], with an [ERROR: ...] line, or silently when a write
 * fails. Cancellation only flows from pump or the destructor towards the model. pump relies on
 * start() having been called, because without a producer it only ends at the stall timeout.
 */
#include "server/routes/AnswerStream.h"

#include "server/routes/JsonReply.h"
#include "server/services/ServerLog.h"

namespace zaz::server {
namespace {

using Clock = std::chrono::steady_clock;
// pump wakes at least this often even without fragments, so it can check shutdown, the stall limit
// and the keep-alive interval.
constexpr auto kPoll = std::chrono::milliseconds(200);
constexpr auto kKeepAlive = std::chrono::seconds(1);

// An error travels as one event line, whatever the upstream put in its message.
std::string errorLine(std::string reason) {
    // A raw newline would end the data field, and a blank line would end the event, so CR and LF
    // become spaces.
    for (char& c : reason) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return AnswerStream::dataLine("[ERROR: " + reason + "]");
}

} // namespace

AnswerStream::AnswerStream(AnswerModel& model, nlohmann::json messages,
                           std::chrono::milliseconds stallTimeout)
    : m_model(model)
    , m_messages(std::move(messages))
    , m_stallTimeout(stallTimeout) {}

// Cancelling first lets a model still running stop early, so the join does not wait for the whole
// answer.
AnswerStream::~AnswerStream() {
    m_cancellation.cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void AnswerStream::start() {
    m_thread = std::thread([this] { produce(); });
}

void AnswerStream::produce() {
    // Starts as success, so only a failed stream or an exception sets m_error.
    Result<Done> result = Done{};
    try {
        result = m_model.stream(
            m_messages,
            [this](const std::string& fragment) {
                {
                    std::lock_guard lock(m_mutex);
                    m_fragments.push_back(fragment);
                }
                m_changed.notify_one();
                // Once cancelled, the callback returns false so the model stops at its next
                // fragment.
                return !m_cancellation.cancelled();
            },
            m_cancellation);
    } catch (const std::exception& error) {
        log::line(std::string("answer model failed: ") + error.what());
        result = Failure{Failure::Kind::Upstream, "internal error while generating"};
    }
    {
        std::lock_guard lock(m_mutex);
        // m_finished and m_error are set under one lock, so pump never sees the end without its
        // error.
        m_finished = true;
        if (!result.ok())
            m_error = result.failure().detail;
    }
    m_changed.notify_one();
}

void AnswerStream::pump(StreamSink& sink) {
    auto lastWrite = Clock::now();
    auto lastModelNews = lastWrite;
    std::deque<std::string> batch;
    for (;;) {
        bool finished = false;
        std::string error;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, kPoll, [this] { return !m_fragments.empty() || m_finished; });
            // Takes every queued fragment at once and leaves the producer an empty queue.
            batch.swap(m_fragments);
            finished = m_finished;
            error = m_error;
        }
        const auto now = Clock::now();
        // Only model fragments reset the stall clock; keep-alive lines do not.
        if (!batch.empty())
            lastModelNews = now;
        // Queued fragments are written before the finished check, so all text produced before the
        // end goes out ahead of [DONE].
        for (const auto& fragment : batch) {
            if (!sink.write(dataLine(reply::dump(fragment)))) {
                m_cancellation.cancel(); // the client has gone
                return;
            }
            lastWrite = now;
        }
        batch.clear();

        if (finished) {
            sink.write(error.empty() ? dataLine("[DONE]") : errorLine(error));
            return;
        }
        // A closed sink means the server is draining; the model is cancelled and the client gets a
        // final error line.
        if (!sink.open()) {
            m_cancellation.cancel();
            sink.write(errorLine("the service is shutting down"));
            return;
        }
        // With a 60 s limit, 60 s without any fragment ends the stream, however many keep-alives
        // were sent meanwhile.
        if (now - lastModelNews >= m_stallTimeout) {
            m_cancellation.cancel();
            log::line("model stalled; answer stream ended");
            sink.write(errorLine("the language model stopped responding"));
            return;
        }
        if (now - lastWrite >= kKeepAlive) {
            // A comment line: clients skip it, and a failed write tells us the client is gone.
            if (!sink.write(": keep-alive\n\n")) {
                m_cancellation.cancel();
                return;
            }
            lastWrite = now;
        }
    }
}

} // namespace zaz::server
