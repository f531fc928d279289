#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zaz::server {

class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable, // the database cannot be reached now; worth trying again later
        Constraint,  // a unique key or reference was broken
        Other,
    };
    DatabaseError(const std::string& what, Kind kind)
        : std::runtime_error(what)
        , m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

using SqlValue = std::variant<std::int64_t, std::string>;

// The rows a query gave, read whole: the account queries return a handful at most.
class SqlRows {
public:
    using Row = std::vector<std::optional<std::string>>;

    void add(Row row) { m_rows.push_back(std::move(row)); }
    bool empty() const { return m_rows.empty(); }
    std::size_t size() const { return m_rows.size(); }
    // Empty for NULL.
    std::string text(std::size_t row, std::size_t column) const;
    // 0 for NULL.
    std::int64_t integer(std::size_t row, std::size_t column) const;
    bool isNull(std::size_t row, std::size_t column) const { return !m_rows.at(row).at(column).has_value(); }

private:
    std::vector<Row> m_rows;
};

// One connection, used by one thread at a time. Statements name their values $1, $2, ... and
// values only ever go in as parameters.
class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual SqlRows query(std::string_view sql, std::initializer_list<SqlValue> values = {}) = 0;
    // Fixed statements only (schema scripts), never with values in them.
    virtual void script(const std::string& sql) = 0;
    // A transaction that takes the write lock up front where the database has one.
    virtual void begin() = 0;
};

enum class SqlDialect { Sqlite, Postgres };

// Lent out by a database for the span of one operation.
class SqlLease {
public:
    SqlLease(SqlConnection* connection, std::function<void(SqlConnection*)> giveBack)
        : m_connection(connection)
        , m_giveBack(std::move(giveBack)) {}
    ~SqlLease() {
        if (m_giveBack)
            m_giveBack(m_connection);
    }
    SqlLease(SqlLease&& other) noexcept
        : m_connection(other.m_connection)
        , m_giveBack(std::exchange(other.m_giveBack, nullptr)) {}
    SqlLease(const SqlLease&) = delete;
    SqlLease& operator=(const SqlLease&) = delete;
    SqlLease& operator=(SqlLease&&) = delete;

    SqlConnection& operator*() const { return *m_connection; }
    SqlConnection* operator->() const { return m_connection; }

private:
    SqlConnection* m_connection;
    std::function<void(SqlConnection*)> m_giveBack;
};

// Where the service keeps what outlives a process: one SQLite file, or a PostgreSQL database
// that several replicas share.
class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;
    virtual SqlDialect dialect() const = 0;
    // Blocks until a connection is free; throws DatabaseError (Unavailable) when none can be had.
    virtual SqlLease acquire() = 0;
    // Where it is, fit for a log line: never a password.
    virtual std::string describe() const = 0;
};

// BEGIN .. COMMIT, rolled back unless committed.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& connection);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit();

private:
    SqlConnection& m_connection;
    bool m_done = false;
};

} // namespace zaz::server
