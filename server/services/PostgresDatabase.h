#pragma once

#include "server/services/SqlDatabase.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zaz::server {

// A PostgreSQL database shared by every replica, reached through libpq with a URL
// (postgresql://user:password@host:port/name?options). The password comes from the URL, or from
// PGPASSWORD or ~/.pgpass as libpq finds it. A few connections are kept and lent out; one the
// server dropped is made again on its next loan, so the service recovers when the database
// returns.
class PostgresDatabase final : public SqlDatabase {
public:
    // At most `connections` at once; more callers wait for one.
    PostgresDatabase(std::string url, std::size_t connections);
    ~PostgresDatabase() override;

    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    SqlLease acquire() override;
    std::string describe() const override { return m_description; }

    // The URL with its password left out; empty with `error` set when libpq cannot read it.
    static std::string maskedUrl(const std::string& url, std::string& error);

private:
    class Connection;

    void giveBack(Connection* connection);

    std::string m_url;
    std::string m_description;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<Connection*> m_idle;
    std::size_t m_made = 0;
};

} // namespace zaz::server
