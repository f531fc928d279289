/*
 * Keeps, per key, a deque of steady-clock times of recent events under one mutex. count and add
 * first drop the times that have left the key's window. add also trims the deque to the latest
 * keep entries and, every 1024 adds, erases keys with no events left.
 */
#include "server/services/MemoryRateCounter.h"

namespace zaz::server {

void MemoryRateCounter::prune(Events& events, Clock::time_point now) {
    // An event exactly window old counts as expired; times are pushed in order, so the front is
    // always the oldest.
    while (!events.times.empty() && now - events.times.front() >= events.window)
        events.times.pop_front();
}

std::size_t MemoryRateCounter::count(const std::string& key, std::chrono::seconds window) {
    std::lock_guard lock(m_mutex);
    const auto it = m_events.find(key);
    if (it == m_events.end())
        return 0;
    // The window given last, by count or add, is stored for the key and governs later pruning and
    // sweeps.
    it->second.window = window;
    prune(it->second, Clock::now());
    return it->second.times.size();
}

void MemoryRateCounter::add(const std::string& key, std::size_t keep, std::chrono::seconds window) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    auto& events = m_events[key];
    events.window = window;
    prune(events, now);
    events.times.push_back(now);
    // With keep 0 the new time is pushed and popped at once, leaving nothing.
    if (events.times.size() > keep)
        events.times.pop_front(); // only the latest `keep` events decide
    // Forget quiet keys now and then so the map cannot grow without bound.
    if (++m_addsSinceSweep >= 1024) {
        m_addsSinceSweep = 0;
        for (auto entry = m_events.begin(); entry != m_events.end();) {
            prune(entry->second, now);
            entry = entry->second.times.empty() ? m_events.erase(entry) : std::next(entry);
        }
    }
}

void MemoryRateCounter::clear(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_events.erase(key);
}

} // namespace zaz::server
