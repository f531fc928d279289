#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zaz::server {

// Counts events (failed logins, sign-ups, ...) per key in a sliding window; a key with `limit`
// events in the window is blocked.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(std::size_t limit, std::chrono::seconds window);

    bool blocked(const std::string& key);
    void record(const std::string& key);
    void clear(const std::string& key);

private:
    void prune(std::deque<Clock::time_point>& times, Clock::time_point now) const;

    std::size_t m_limit;
    std::chrono::seconds m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_events;
    std::size_t m_recordsSinceSweep = 0;
};

} // namespace zaz::server
