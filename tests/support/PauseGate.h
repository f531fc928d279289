#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <chrono>
#include <coroutine>
#include <utility>
#include <vector>

namespace zaz::test {

// Stands in for a timed pause (a delay hook): every pause is held until the test opens the gate,
// and open() returns only after each held pause has run on to its next wait.
class PauseGate {
public:
    // The lengths of the pauses asked for, in order.
    QList<std::chrono::milliseconds> requested;

    QCoro::Task<> pause(std::chrono::milliseconds length) {
        requested.append(length);
        co_await Held{this};
    }

    void open() {
        for (std::coroutine_handle<> handle : std::exchange(m_held, {}))
            handle.resume();
    }

    int held() const { return int(m_held.size()); }

private:
    struct Held {
        PauseGate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_held.push_back(handle); }
        void await_resume() const noexcept {}
    };

    std::vector<std::coroutine_handle<>> m_held;
};

} // namespace zaz::test
