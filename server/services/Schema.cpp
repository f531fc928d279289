#include "server/services/Schema.h"

#include <array>

namespace zaz::server {

namespace {

// One step of the schema in each dialect. The same tables and columns on both; only the types
// and key syntax differ. Steps are only ever added, never changed.
struct Migration {
    const char* sqlite;
    const char* postgres; // null: the SQLite script serves
};

const std::array kMigrations = {
    // 1: accounts, logins (token families), refresh and reset tokens, known devices.
    Migration{R"sql(
        CREATE TABLE IF NOT EXISTS users (
            id INTEGER PRIMARY KEY,
            email TEXT NOT NULL UNIQUE COLLATE NOCASE,
            username TEXT NOT NULL UNIQUE COLLATE NOCASE,
            password_hash TEXT NOT NULL,
            created_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS token_families (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            device_id TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            revoked INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX IF NOT EXISTS token_families_user ON token_families(user_id);
        CREATE TABLE IF NOT EXISTS refresh_tokens (
            hash TEXT PRIMARY KEY,
            family_id TEXT NOT NULL REFERENCES token_families(id) ON DELETE CASCADE,
            expires_at INTEGER NOT NULL,
            used INTEGER NOT NULL DEFAULT 0,
            used_at INTEGER);
        CREATE TABLE IF NOT EXISTS known_devices (
            user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            device_hash TEXT NOT NULL,
            last_login_at INTEGER NOT NULL,
            PRIMARY KEY (user_id, device_hash));
        CREATE TABLE IF NOT EXISTS reset_tokens (
            hash TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            expires_at INTEGER NOT NULL,
            used INTEGER NOT NULL DEFAULT 0);
    )sql",
              R"sql(
        CREATE TABLE users (
            id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
            email TEXT NOT NULL,
            username TEXT NOT NULL,
            password_hash TEXT NOT NULL,
            created_at BIGINT NOT NULL);
        CREATE TABLE token_families (
            id TEXT PRIMARY KEY,
            user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            device_id TEXT NOT NULL,
            created_at BIGINT NOT NULL,
            revoked INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX token_families_user ON token_families(user_id);
        CREATE TABLE refresh_tokens (
            hash TEXT PRIMARY KEY,
            family_id TEXT NOT NULL REFERENCES token_families(id) ON DELETE CASCADE,
            expires_at BIGINT NOT NULL,
            used INTEGER NOT NULL DEFAULT 0,
            used_at BIGINT);
        CREATE INDEX refresh_tokens_family ON refresh_tokens(family_id);
        CREATE TABLE known_devices (
            user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            device_hash TEXT NOT NULL,
            last_login_at BIGINT NOT NULL,
            PRIMARY KEY (user_id, device_hash));
        CREATE TABLE reset_tokens (
            hash TEXT PRIMARY KEY,
            user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            expires_at BIGINT NOT NULL,
            used INTEGER NOT NULL DEFAULT 0);
    )sql"},
    // 2: e-mails and names found case-insensitively by one expression on both; settings every
    // replica shares; rate-limit events counted across replicas. One script serves both (SQLite
    // reads BIGINT as INTEGER).
    Migration{R"sql(
        CREATE UNIQUE INDEX users_email_lower ON users(lower(email));
        CREATE UNIQUE INDEX users_username_lower ON users(lower(username));
        CREATE TABLE service_settings (
            name TEXT PRIMARY KEY,
            value TEXT NOT NULL);
        CREATE TABLE rate_events (
            key TEXT NOT NULL,
            expires_at BIGINT NOT NULL);
        CREATE INDEX rate_events_key ON rate_events(key, expires_at);
        CREATE INDEX rate_events_expiry ON rate_events(expires_at);
    )sql",
              nullptr},
};

// Any number the replicas agree on; it only keeps two migrations from running at once.
constexpr std::int64_t kMigrationLock = 0x7a617a6d696772;

// SQLite files made before the schema had versions: their spent tokens gain the time they were
// spent (none, so they count as spent long ago).
void adoptUnversioned(SqlConnection& connection) {
    if (connection.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'refresh_tokens'")
            .empty())
        return;
    if (connection.query("SELECT 1 FROM pragma_table_info('refresh_tokens') WHERE name = 'used_at'").empty())
        connection.script("ALTER TABLE refresh_tokens ADD COLUMN used_at INTEGER");
}

} // namespace

int latestSchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

void migrate(SqlDatabase& database) {
    const bool postgres = database.dialect() == SqlDialect::Postgres;
    SqlLease connection = database.acquire();
    SqlTransaction transaction(*connection);
    if (postgres)
        connection->query("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
    connection->script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const SqlRows found = connection->query("SELECT max(version) FROM schema_version");
    const std::int64_t current = found.integer(0, 0);
    if (current > latestSchemaVersion())
        throw DatabaseError("the database " + database.describe() + " has schema version " +
                                std::to_string(current) + ", newer than this program knows (" +
                                std::to_string(latestSchemaVersion()) +
                                "); run the newer zazizeru-server that upgraded it",
                            DatabaseError::Kind::Other);
    if (current == latestSchemaVersion())
        return;
    if (current == 0 && !postgres)
        adoptUnversioned(*connection);
    for (std::int64_t version = current + 1; version <= latestSchemaVersion(); ++version) {
        const Migration& step = kMigrations[static_cast<std::size_t>(version - 1)];
        connection->script(postgres && step.postgres ? step.postgres : step.sqlite);
    }
    connection->query("DELETE FROM schema_version");
    connection->query("INSERT INTO schema_version (version) VALUES ($1)",
                      {std::int64_t{latestSchemaVersion()}});
    transaction.commit();
}

} // namespace zaz::server
