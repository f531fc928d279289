/*
 * A test clock that starts at one hour. sleep() suspends its coroutine as a waiter with a deadline
 * unless that deadline has already passed, and advance() resumes each waiter whose deadline it
 * reaches, from inside that call.
 */
#pragma once

#include "speech/MonotonicClock.h"

#include <coroutine>
#include <vector>

// A clock that moves only when the test advances it; sleepers wake inside advance().
class ManualClock final : public MonotonicClock {
public:
    Duration now() const override { return m_now; }

    QCoro::Task<> sleep(Duration duration) override { co_await Sleeper{this, m_now + duration}; }

    void advance(Duration step) {
        m_now += step;
        std::vector<Waiter> due;
        // Due waiters are taken out before any is resumed, since a resumed coroutine may sleep
        // again and push onto m_waiters while the loop runs.
        std::erase_if(m_waiters, [&](const Waiter& w) {
            if (w.deadline > m_now)
                return false;
            due.push_back(w);
            return true;
        });
        for (const Waiter& w : due)
            w.handle.resume();
    }

    int sleepers() const { return int(m_waiters.size()); }

private:
    struct Waiter {
        Duration deadline;
        std::coroutine_handle<> handle;
    };
    struct Sleeper {
        ManualClock* clock;
        Duration deadline;
        bool await_ready() const noexcept { return clock->m_now >= deadline; }
        void await_suspend(std::coroutine_handle<> handle) { clock->m_waiters.push_back({deadline, handle}); }
        void await_resume() const noexcept {}
    };

    Duration m_now{std::chrono::hours(1)};
    std::vector<Waiter> m_waiters;
};
