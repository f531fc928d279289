/*
 * Implements the clock on std::chrono::steady_clock and sleeps through QCoro timers.
 */
#include "speech/MonotonicClock.h"

#include <QCoro/QCoroTimer>

MonotonicClock::Duration SteadyClock::now() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

QCoro::Task<> SteadyClock::sleep(Duration duration) {
    // duration_cast truncates, so sub-millisecond remainders are dropped.
    co_await QCoro::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
}

SteadyClock* SteadyClock::instance() {
    static SteadyClock clock;
    return &clock;
}
