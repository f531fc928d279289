#pragma once

#include "server/http/Cancellation.h"
#include "server/http/Message.h"
#include "server/services/AnswerModel.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zaz::server {

// One /answer stream: the model runs on its own thread and hands fragments over; the worker
// that owns the client connection writes them out as they come, keeps the line alive during
// pauses and cancels the model when the client leaves or the model stalls.
class AnswerStream {
public:
    AnswerStream(AnswerModel& model, nlohmann::json messages, std::chrono::milliseconds stallTimeout);
    ~AnswerStream();
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    void start();
    // Writes the whole reply body; returns when the answer is over or the client is gone.
    void pump(StreamSink& sink);

    static std::string dataLine(const std::string& payload) { return "data: " + payload + "\n\n"; }

private:
    void produce();

    AnswerModel& m_model;
    nlohmann::json m_messages;
    std::chrono::milliseconds m_stallTimeout;
    Cancellation m_cancellation;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_fragments;
    bool m_finished = false;
    std::string m_error; // set with m_finished when the model failed
};

} // namespace zaz::server
