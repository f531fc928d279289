#include "server/services/RateLimiter.h"

namespace zaz::server {

RateLimiter::RateLimiter(std::size_t limit, std::chrono::seconds window)
    : m_limit(limit)
    , m_window(window) {}

void RateLimiter::prune(std::deque<Clock::time_point>& times, Clock::time_point now) const {
    while (!times.empty() && now - times.front() >= m_window)
        times.pop_front();
}

bool RateLimiter::blocked(const std::string& key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_events.find(key);
    if (it == m_events.end())
        return false;
    prune(it->second, Clock::now());
    return it->second.size() >= m_limit;
}

void RateLimiter::record(const std::string& key) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    auto& times = m_events[key];
    prune(times, now);
    times.push_back(now);
    if (times.size() > m_limit)
        times.pop_front(); // only the latest `limit` events decide
    // Forget quiet keys now and then so the map cannot grow without bound.
    if (++m_recordsSinceSweep >= 1024) {
        m_recordsSinceSweep = 0;
        for (auto entry = m_events.begin(); entry != m_events.end();) {
            prune(entry->second, now);
            entry = entry->second.empty() ? m_events.erase(entry) : std::next(entry);
        }
    }
}

void RateLimiter::clear(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_events.erase(key);
}

} // namespace zaz::server
