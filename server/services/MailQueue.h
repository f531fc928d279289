#pragma once

#include "server/services/MailDelivery.h"
#include "server/services/Mailer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace zaz::server {

// Delivers mail one by one on a thread of its own, so no request waits for a slow or dead relay.
// Each outcome is one log line saying where the mail went or why it did not.
class MailQueue final : public Mailer {
public:
    // Mail beyond this many waiting is dropped (and logged) rather than held without bound.
    static constexpr std::size_t kMaxWaiting = 100;

    explicit MailQueue(MailDelivery& delivery);
    // Gives up the delivery under way and drops what still waits, saying so in the log.
    ~MailQueue() override;
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    void send(Mail mail) override;

private:
    void run();

    MailDelivery& m_delivery;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Mail> m_waiting;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace zaz::server
