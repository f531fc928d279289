#include "server/services/OpenDatabase.h"

#include "server/services/PostgresDatabase.h"
#include "server/services/SqliteDatabase.h"

namespace zaz::server {

namespace {

// Enough for the requests that hold one at once: each is lent for one statement or transaction,
// never while a password is hashed or an answer streams.
constexpr std::size_t kPostgresConnections = 8;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::unique_ptr<SqlDatabase> openDatabase(const std::string& url, const std::string& dataDir,
                                          std::string& error) {
    if (url.empty())
        return std::make_unique<SqliteDatabase>(dataDir + "/accounts.sqlite");
    if (startsWith(url, "sqlite://")) {
        const std::string path = url.substr(std::string("sqlite://").size());
        if (path.empty() || path.front() != '/') {
            error = "a SQLite database is named by its absolute path: sqlite:///PATH";
            return nullptr;
        }
        return std::make_unique<SqliteDatabase>(path);
    }
    if (startsWith(url, "postgresql://") || startsWith(url, "postgres://")) {
        if (PostgresDatabase::maskedUrl(url, error).empty())
            return nullptr;
        return std::make_unique<PostgresDatabase>(url, kPostgresConnections);
    }
    error = "the database URL must start with sqlite:// or postgresql://";
    return nullptr;
}

} // namespace zaz::server
