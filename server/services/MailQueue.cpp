/*
 * Runs one worker thread that takes mail from a bounded queue in arrival order, hands each to the
 * MailDelivery and logs the outcome. send and run share the deque and the stop flag under m_mutex,
 * and the condition variable wakes the worker; the destructor sets the flag, wakes the worker and
 * joins it.
 */
#include "server/services/MailQueue.h"

#include "server/services/ServerLog.h"

namespace zaz::server {

MailQueue::MailQueue(MailDelivery& delivery)
    : m_delivery(delivery)
    , m_thread([this] { run(); }) {}

MailQueue::~MailQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (!m_waiting.empty())
        log::line(std::to_string(m_waiting.size()) + " mail(s) not delivered: the service is stopping");
}

void MailQueue::send(Mail mail) {
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() >= kMaxWaiting) {
            log::line(mail.purpose + " dropped: " + std::to_string(kMaxWaiting) +
                      " mails already wait for delivery");
            return;
        }
        m_waiting.push_back(std::move(mail));
    }
    m_wake.notify_one();
}

void MailQueue::run() {
    for (;;) {
        Mail mail;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            // Stopping wins over waiting mail: once the flag is set the worker returns without
            // taking more, and the destructor logs how many were left.
            if (m_stopping)
                return;
            mail = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // Runs outside the lock, so send never waits for a delivery; the stop flag goes along so
        // the delivery can watch it.
        const auto outcome = m_delivery.deliver(mail, m_stopping);
        if (outcome.ok())
            log::line(mail.purpose + " " + outcome.value());
        else
            log::line(mail.purpose + " not delivered: " + outcome.failure().detail);
    }
}

} // namespace zaz::server
