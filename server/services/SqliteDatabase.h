#pragma once

#include "server/services/SqlDatabase.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace zaz::server {

// One SQLite file in WAL mode behind one connection, lent to one thread at a time.
class SqliteDatabase final : public SqlDatabase {
public:
    explicit SqliteDatabase(const std::string& path);
    ~SqliteDatabase() override;

    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    SqlLease acquire() override;
    std::string describe() const override { return "sqlite://" + m_path; }

private:
    class Connection;

    std::string m_path;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};

} // namespace zaz::server
