#include "server/services/DatabaseRateCounter.h"

namespace zaz::server {

// Each event row carries when it stops counting, so one count needs no window of its own.
std::size_t DatabaseRateCounter::count(const std::string& key, std::chrono::seconds) {
    SqlLease connection = m_database.acquire();
    const SqlRows rows = connection->query(
        "SELECT count(*) FROM rate_events WHERE key = $1 AND expires_at > $2", {key, m_clock.nowSeconds()});
    return static_cast<std::size_t>(rows.integer(0, 0));
}

void DatabaseRateCounter::add(const std::string& key, std::size_t keep, std::chrono::seconds window) {
    const std::int64_t now = m_clock.nowSeconds();
    SqlLease connection = m_database.acquire();
    connection->query("INSERT INTO rate_events (key, expires_at) VALUES ($1, $2)",
                      {key, now + static_cast<std::int64_t>(window.count())});
    // Only the latest `keep` of a key decide; older ones and spent ones go.
    connection->query("DELETE FROM rate_events WHERE key = $1 AND (expires_at <= $2 OR expires_at < "
                      "(SELECT min(expires_at) FROM (SELECT expires_at FROM rate_events WHERE key = $1 "
                      "ORDER BY expires_at DESC LIMIT $3) latest))",
                      {key, now, static_cast<std::int64_t>(keep)});
    // Keys nobody uses any more are swept now and then, so the table cannot grow without bound.
    if (++m_addsSinceSweep % 1024 == 0)
        connection->query("DELETE FROM rate_events WHERE expires_at <= $1", {now});
}

void DatabaseRateCounter::clear(const std::string& key) {
    SqlLease connection = m_database.acquire();
    connection->query("DELETE FROM rate_events WHERE key = $1", {key});
}

} // namespace zaz::server
