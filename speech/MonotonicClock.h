#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

// The time source of the segmenter's pause and of the transcription notice's expiry. The
// program uses the steady clock; tests drive a manual one so that a second passes instantly.
class MonotonicClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~MonotonicClock() = default;
    virtual Duration now() const = 0;
    // Resumes on the calling (main) thread once `duration` has passed on this clock.
    virtual QCoro::Task<> sleep(Duration duration) = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    Duration now() const override;
    QCoro::Task<> sleep(Duration duration) override;

    // The one process-wide instance; it holds no state.
    static SteadyClock* instance();
};
