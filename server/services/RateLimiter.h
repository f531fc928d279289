#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zaz::server {

// Where rate-limit events are counted: in this process, or in the database every replica shares.
class RateCounter {
public:
    virtual ~RateCounter() = default;
    // Events under `key` in the last `window`.
    virtual std::size_t count(const std::string& key, std::chrono::seconds window) = 0;
    // One more event; only the latest `keep` need to be kept.
    virtual void add(const std::string& key, std::size_t keep, std::chrono::seconds window) = 0;
    virtual void clear(const std::string& key) = 0;
};

// Counts events (failed logins, sign-ups, ...) per key in a sliding window; a key with `limit`
// events in the window is blocked.
class RateLimiter {
public:
    RateLimiter(RateCounter& counter, std::string name, std::size_t limit, std::chrono::seconds window)
        : m_counter(counter)
        , m_name(std::move(name))
        , m_limit(limit)
        , m_window(window) {}

    bool blocked(const std::string& key) { return m_counter.count(m_name + " " + key, m_window) >= m_limit; }
    void record(const std::string& key) { m_counter.add(m_name + " " + key, m_limit, m_window); }
    void clear(const std::string& key) { m_counter.clear(m_name + " " + key); }

private:
    RateCounter& m_counter;
    std::string m_name;
    std::size_t m_limit;
    std::chrono::seconds m_window;
};

} // namespace zaz::server
