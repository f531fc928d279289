/*
 * Runs SQL on PostgreSQL through libpq, lending connections from a pool that grows up to
 * m_capacity. acquire waits under the mutex for an idle connection or spare capacity, connects
 * outside the lock, checks the connection with ensureOpen, and returns a lease whose callback puts
 * the connection back through giveBack. Every failing statement becomes a DatabaseError whose kind
 * comes from the SQLSTATE or the connection's status.
 */
#include "server/services/PostgresDatabase.h"

#include <libpq-fe.h>
#include <memory>

namespace zaz::server {

namespace {

// Seconds to wait for the server when the URL does not say.
const char* const kConnectTimeout = "5";

// Keeps only the first line of libpq's message: "ERROR: x\nDETAIL: y" becomes "ERROR: x". Null
// gives an empty string.
std::string firstLine(const char* text) {
    std::string line = text ? text : "";
    if (const auto end = line.find('\n'); end != std::string::npos)
        line.resize(end);
    return line;
}

// Connection failures (class 08), shutdowns and restarts (57P), too many clients (53300).
DatabaseError::Kind kindOf(const PGresult* result, const PGconn* connection) {
    // A dropped connection is Unavailable whatever the statement's state says.
    if (PQstatus(connection) != CONNECTION_OK)
        return DatabaseError::Kind::Unavailable;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    // For example, "23505" starts with "23" and gives Constraint, "57P01" gives Unavailable, and
    // an absent state gives Other.
    if (code.rfind("23", 0) == 0)
        return DatabaseError::Kind::Constraint;
    if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0 || code == "53300")
        return DatabaseError::Kind::Unavailable;
    return DatabaseError::Kind::Other;
}

} // namespace

class PostgresDatabase::Connection final : public SqlConnection {
public:
    explicit Connection(const std::string& url) {
        // The final 1 (expand_dbname) lets the URL in dbname expand into its own fields.
        const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {kConnectTimeout, "zazizeru-server", url.c_str(), nullptr};
        // Values later in the list win, so whatever the URL says holds.
        m_connection = PQconnectdbParams(keywords, values, 1);
        // The server's notices ("already exists, skipping") would break the one-line-per-event log.
        PQsetNoticeProcessor(
            m_connection, [](void*, const char*) {}, nullptr);
    }
    // Only the connection is finished here; connections still lent are not in the pool's idle
    // list.
    ~Connection() override { PQfinish(m_connection); }

    // Makes it usable again when the server dropped it; throws when the server cannot be reached.
    void ensureOpen() {
        // Reading what is waiting notices a connection the server has closed meanwhile.
        if (PQstatus(m_connection) == CONNECTION_OK && PQconsumeInput(m_connection) == 1 &&
            PQstatus(m_connection) == CONNECTION_OK)
            return;
        // PQreset closes and reopens with the same parameters, so it also retries a connection
        // that never opened.
        PQreset(m_connection);
        if (PQstatus(m_connection) != CONNECTION_OK)
            throw DatabaseError("cannot reach the database: " + firstLine(PQerrorMessage(m_connection)),
                                DatabaseError::Kind::Unavailable);
    }

    SqlRows query(std::string_view sql, std::initializer_list<SqlValue> values) override {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        // Integers are sent as decimal text and strings as they are; the null type array lets the
        // server infer each parameter's type.
        for (const SqlValue& value : values)
            texts.push_back(std::holds_alternative<std::int64_t>(value)
                                ? std::to_string(std::get<std::int64_t>(value))
                                : std::get<std::string>(value));
        // Pointers are taken only after texts is complete, so no later push_back can move the
        // strings they point into.
        std::vector<const char*> pointers;
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        const std::string statement(sql);
        // The last 0 asks for text results, which the loop below copies out with their lengths.
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexecParams(m_connection, statement.c_str(), static_cast<int>(pointers.size()), nullptr,
                         pointers.data(), nullptr, nullptr, 0),
            &PQclear);
        check(result.get());
        SqlRows rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        for (int row = 0; row < count; ++row) {
            SqlRows::Row values;
            for (int column = 0; column < columns; ++column) {
                // A default-constructed value stands for SQL NULL, so NULL and an empty string
                // stay apart.
                if (PQgetisnull(result.get(), row, column))
                    values.emplace_back();
                else
                    values.emplace_back(
                        std::string(PQgetvalue(result.get(), row, column),
                                    static_cast<std::size_t>(PQgetlength(result.get(), row, column))));
            }
            rows.add(std::move(values));
        }
        return rows;
    }

    void script(const std::string& sql) override {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(m_connection, sql.c_str()), &PQclear);
        check(result.get());
    }

    void begin() override { script("BEGIN"); }

private:
    void check(const PGresult* result) const {
        // A null result (libpq could not build one) is treated as a fatal error, and its message
        // then comes from the connection.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection);
        const DatabaseError::Kind kind = kindOf(result, m_connection);
        throw DatabaseError(std::string(kind == DatabaseError::Kind::Unavailable ? "the database went away: "
                                                                                 : "database: ") +
                                firstLine(message),
                            kind);
    }

    PGconn* m_connection = nullptr;
};

PostgresDatabase::PostgresDatabase(std::string url, std::size_t connections)
    : m_url(std::move(url))
    , m_capacity(connections == 0 ? 1 : connections) {
    std::string error;
    // The parse error is ignored: an unparsable URL leaves the description empty.
    m_description = maskedUrl(m_url, error);
}

// Only idle connections are deleted; a lease still out when the pool is destroyed would give back
// into freed state.
PostgresDatabase::~PostgresDatabase() {
    for (Connection* connection : m_idle)
        delete connection;
}

SqlLease PostgresDatabase::acquire() {
    Connection* connection = nullptr;
    {
        std::unique_lock lock(m_mutex);
        // m_made counts connections ever created and never falls, so a connection that failed to
        // open keeps its place in the pool.
        m_returned.wait(lock, [this] { return !m_idle.empty() || m_made < m_capacity; });
        if (!m_idle.empty()) {
            connection = m_idle.back();
            m_idle.pop_back();
        } else {
            ++m_made;
        }
    }
    // Connecting happens outside the lock: a slow server holds up only this caller.
    if (!connection)
        connection = new Connection(m_url);
    // A connection that cannot be opened goes back to the idle list, so the next acquire retries
    // it through ensureOpen rather than making another.
    try {
        connection->ensureOpen();
    } catch (...) {
        giveBack(connection);
        throw;
    }
    // The lease's deleter returns the connection to this pool, which must outlive it.
    return SqlLease(connection, [this](SqlConnection* lent) { giveBack(static_cast<Connection*>(lent)); });
}

void PostgresDatabase::giveBack(Connection* connection) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(connection);
    }
    // The notify comes after unlocking, so the woken waiter does not immediately block on the
    // mutex.
    m_returned.notify_one();
}

std::string PostgresDatabase::maskedUrl(const std::string& url, std::string& error) {
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(url.c_str(), &message), &PQconninfoFree);
    if (!options) {
        error = firstLine(message);
        PQfreemem(message);
        return {};
    }
    std::string user, host, port, name;
    // The option array ends at a null keyword; options without a value are skipped.
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        const std::string keyword = option->keyword;
        if (keyword == "user")
            user = option->val;
        else if (keyword == "host")
            host = option->val;
        else if (keyword == "port")
            port = option->val;
        else if (keyword == "dbname")
            name = option->val;
    }
    return "postgresql://" + (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) +
           "/" + name;
}

} // namespace zaz::server
