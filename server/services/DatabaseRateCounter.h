#pragma once

#include "server/services/Clock.h"
#include "server/services/RateLimiter.h"
#include "server/services/SqlDatabase.h"

#include <atomic>

namespace zaz::server {

// Rate-limit events in the database the replicas share, so N replicas do not allow N times the
// attempts. Times are the service clock's seconds; replicas keep their clocks in step (NTP).
class DatabaseRateCounter final : public RateCounter {
public:
    DatabaseRateCounter(SqlDatabase& database, const Clock& clock)
        : m_database(database)
        , m_clock(clock) {}

    std::size_t count(const std::string& key, std::chrono::seconds window) override;
    void add(const std::string& key, std::size_t keep, std::chrono::seconds window) override;
    void clear(const std::string& key) override;

private:
    SqlDatabase& m_database;
    const Clock& m_clock;
    std::atomic<std::size_t> m_addsSinceSweep{0};
};

} // namespace zaz::server
