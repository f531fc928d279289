#pragma once

#include "server/services/RateLimiter.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace zaz::server {

// Rate-limit events in this process's memory, on the monotonic clock: for a single service.
class MemoryRateCounter final : public RateCounter {
public:
    std::size_t count(const std::string& key, std::chrono::seconds window) override;
    void add(const std::string& key, std::size_t keep, std::chrono::seconds window) override;
    void clear(const std::string& key) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Events {
        std::deque<Clock::time_point> times;
        std::chrono::seconds window{0};
    };

    static void prune(Events& events, Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Events> m_events;
    std::size_t m_addsSinceSweep = 0;
};

} // namespace zaz::server
