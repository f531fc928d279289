#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace zaz::server {

// Lets one thread stop work another thread is blocked in (an upstream request).
class Cancellation {
public:
    void cancel() {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.exchange(true))
            return;
        // Runs under the lock so the work cannot be torn down while it is being aborted.
        if (m_abort)
            m_abort();
    }

    bool cancelled() const { return m_cancelled.load(); }

    // The action that interrupts the work in flight; runs at once when already cancelled.
    void setAbort(std::function<void()> abort) {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            if (abort)
                abort();
            return;
        }
        m_abort = std::move(abort);
    }

    void clearAbort() {
        std::lock_guard lock(m_mutex);
        m_abort = nullptr;
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    std::function<void()> m_abort;
};

} // namespace zaz::server
