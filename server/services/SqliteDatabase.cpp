/*
 * Backs SqlDatabase with one SQLite connection behind a mutex: acquire locks it and the lease's
 * give-back unlocks it, so one operation runs at a time. Each query compiles a Statement, binds
 * the $n values in list order and reads every column as text into SqlRows. SQLite failures become
 * DatabaseError, with a Kind taken from the primary result code.
 */
#include "server/services/SqliteDatabase.h"

#include <sqlite3.h>

namespace zaz::server {

namespace {

DatabaseError failure(sqlite3* db, int code, const std::string& what) {
    // Extended result codes keep the primary code in their low byte, so every constraint variant
    // maps to Constraint, and a lock still held after the busy timeout maps to Unavailable.
    const auto kind = (code & 0xff) == SQLITE_CONSTRAINT ? DatabaseError::Kind::Constraint
                      : (code & 0xff) == SQLITE_BUSY     ? DatabaseError::Kind::Unavailable
                                                         : DatabaseError::Kind::Other;
    return DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)), kind);
}

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql)
        : m_db(db) {
        const int rc =
            sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
        if (rc != SQLITE_OK)
            throw failure(db, rc, "prepare");
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Values are named $1, $2, ...; SQLite numbers them in the order they first appear.
    void bind(int number, const SqlValue& value) {
        const std::string name = "$" + std::to_string(number);
        const int index = sqlite3_bind_parameter_index(m_statement, name.c_str());
        if (index == 0)
            return; // a value the statement does not use
        const int rc =
            std::holds_alternative<std::int64_t>(value)
                ? sqlite3_bind_int64(m_statement, index, std::get<std::int64_t>(value))
                : sqlite3_bind_text(m_statement, index, std::get<std::string>(value).data(),
                                    static_cast<int>(std::get<std::string>(value).size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            throw failure(m_db, rc, "bind");
    }

    SqlRows rows() {
        SqlRows rows;
        for (;;) {
            const int rc = sqlite3_step(m_statement);
            if (rc == SQLITE_DONE)
                return rows;
            if (rc != SQLITE_ROW)
                throw failure(m_db, rc, "step");
            SqlRows::Row row;
            const int columns = sqlite3_column_count(m_statement);
            for (int column = 0; column < columns; ++column) {
                if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
                    row.emplace_back();
                    continue;
                }
                // Integers and other non-NULL types are read in their text form too;
                // SqlRows::integer parses them back.
                const auto* data = sqlite3_column_text(m_statement, column);
                const int size = sqlite3_column_bytes(m_statement, column);
                row.emplace_back(
                    std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)));
            }
            rows.add(std::move(row));
        }
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

class SqliteDatabase::Connection final : public SqlConnection {
public:
    explicit Connection(const std::string& path) {
        const int rc = sqlite3_open_v2(
            path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // The error is built before closing because sqlite3_open_v2 usually returns a handle
            // even on failure, and the message lives in that handle.
            const DatabaseError error = failure(m_db, rc, "open " + path);
            sqlite3_close(m_db);
            throw error;
        }
        // Waits up to 5000 ms for another connection's lock before a statement gives SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
        // WAL lets readers go on while a writer writes; SQLite leaves foreign keys off unless each
        // connection turns them on.
        script("PRAGMA journal_mode=WAL");
        script("PRAGMA synchronous=NORMAL");
        script("PRAGMA foreign_keys=ON");
    }
    ~Connection() override { sqlite3_close(m_db); }

    SqlRows query(std::string_view sql, std::initializer_list<SqlValue> values) override {
        Statement statement(m_db, sql);
        int number = 0;
        // Values are numbered from 1 in list order, so the first one becomes $1.
        for (const SqlValue& value : values)
            statement.bind(++number, value);
        return statement.rows();
    }

    void script(const std::string& sql) override {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            const std::string text = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            // With no handle passed, failure appends sqlite3_errstr's text for rc after the exec
            // message.
            throw failure(nullptr, rc, "exec: " + text);
        }
    }

    void begin() override { script("BEGIN IMMEDIATE"); }

private:
    sqlite3* m_db = nullptr;
};

SqliteDatabase::SqliteDatabase(const std::string& path)
    : m_path(path)
    , m_connection(std::make_unique<Connection>(path)) {}

SqliteDatabase::~SqliteDatabase() = default;

SqlLease SqliteDatabase::acquire() {
    m_mutex.lock();
    // The mutex stays locked until the lease is destroyed; a lease can only be moved, never
    // copied, so the give-back runs once.
    return SqlLease(m_connection.get(), [this](SqlConnection*) { m_mutex.unlock(); });
}

} // namespace zaz::server
