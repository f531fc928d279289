/*
 * Stores accounts, login token families, refresh and reset tokens and known devices in a SQL
 * database reached through SqlDatabase. Each method leases a connection for its own length and
 * sends parameterised statements, with values bound as $1, $2 and never spliced into the text. A
 * change made of several statements runs in one SqlTransaction that is committed after the last of
 * them. Rows are read by (row, column) in the order of the SELECT list.
 */
#include "server/services/AccountStore.h"

namespace zaz::server {

AccountStore::AccountStore(SqlDatabase& database)
    : m_database(database) {}

const char* AccountStore::lockRows() const {
    // Only the two reads that decide a later write append this; on any other dialect it adds
    // nothing to the SQL text.
    return m_database.dialect() == SqlDialect::Postgres ? " FOR UPDATE" : "";
}

// The `where` fragment becomes part of the SQL text, so callers pass only fixed conditions with a
// $1 placeholder and the value is bound. Only the first row is read, with columns in User's field
// order.
std::optional<User> AccountStore::readUser(std::string_view where, const SqlValue& value) {
    SqlLease connection = m_database.acquire();
    const SqlRows rows = connection->query(
        "SELECT id, email, username, password_hash FROM users WHERE " + std::string(where), {value});
    if (rows.empty())
        return std::nullopt;
    return User{rows.integer(0, 0), rows.text(0, 1), rows.text(0, 2), rows.text(0, 3)};
}

std::optional<User> AccountStore::userByEmail(const std::string& email) {
    return readUser("lower(email) = lower($1)", email);
}

std::optional<User> AccountStore::userById(std::int64_t id) {
    return readUser("id = $1", id);
}

bool AccountStore::usernameTaken(const std::string& username) {
    SqlLease connection = m_database.acquire();
    return !connection->query("SELECT 1 FROM users WHERE lower(username) = lower($1)", {username}).empty();
}

AccountStore::CreateOutcome AccountStore::createUser(const std::string& email, const std::string& username,
                                                     const std::string& passwordHash, std::int64_t now,
                                                     std::int64_t& id) {
    SqlLease connection = m_database.acquire();
    // Two sign-ups racing for a name meet at the unique indexes; the loser learns which name it was.
    const SqlRows inserted = connection->query(
        "INSERT INTO users (email, username, password_hash, created_at) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT DO NOTHING RETURNING id",
        {email, username, passwordHash, now});
    // An empty result means some unique index refused the row; `id` is written only on Created.
    if (!inserted.empty()) {
        id = inserted.integer(0, 0);
        return CreateOutcome::Created;
    }
    // The clash is told apart afterwards by looking for the email, so when both email and username
    // are taken the answer is EmailTaken.
    if (!connection->query("SELECT 1 FROM users WHERE lower(email) = lower($1)", {email}).empty())
        return CreateOutcome::EmailTaken;
    return CreateOutcome::UsernameTaken;
}

void AccountStore::createFamily(const std::string& familyId, std::int64_t userId, const std::string& deviceId,
                                std::int64_t now, const std::string& refreshHash,
                                std::int64_t refreshExpiresAt) {
    SqlLease connection = m_database.acquire();
    // The family and its first refresh token go in together, and commit is reached only after both
    // inserts have returned.
    SqlTransaction transaction(*connection);
    connection->query(
        "INSERT INTO token_families (id, user_id, device_id, created_at) VALUES ($1, $2, $3, $4)",
        {familyId, userId, deviceId, now});
    connection->query("INSERT INTO refresh_tokens (hash, family_id, expires_at) VALUES ($1, $2, $3)",
                      {refreshHash, familyId, refreshExpiresAt});
    transaction.commit();
}

bool AccountStore::familyActive(const std::string& familyId, std::int64_t userId) {
    SqlLease connection = m_database.acquire();
    // A family that exists but belongs to another user counts as inactive, like a revoked or
    // unknown one.
    return !connection
                ->query("SELECT 1 FROM token_families WHERE id = $1 AND user_id = $2 AND revoked = 0",
                        {familyId, userId})
                .empty();
}

void AccountStore::revokeFamily(const std::string& familyId) {
    SqlLease connection = m_database.acquire();
    connection->query("UPDATE token_families SET revoked = 1 WHERE id = $1", {familyId});
}

AccountStore::RotateOutcome AccountStore::rotateRefreshToken(const std::string& oldHash,
                                                             const std::string& newHash,
                                                             std::int64_t newExpiresAt, std::int64_t now,
                                                             std::int64_t reuseSeconds, std::int64_t& userId,
                                                             std::string& familyId) {
    SqlLease connection = m_database.acquire();
    SqlTransaction transaction(*connection);
    // Two replicas exchanging the same token take turns on its row: the second sees it spent.
    const SqlRows found =
        connection->query("SELECT r.family_id, r.expires_at, r.used, f.user_id, f.revoked, "
                          "CASE WHEN r.used_at IS NOT NULL AND $2 - r.used_at < $3 THEN 1 ELSE 0 END "
                          "FROM refresh_tokens r JOIN token_families f ON f.id = r.family_id "
                          "WHERE r.hash = $1" +
                              std::string(lockRows()),
                          {oldHash, now, reuseSeconds});
    // The last column does the reuse arithmetic in SQL: with used_at 1000 and reuseSeconds 30, now
    // 1020 gives 20 < 30, so 1; now 1031 gives 31, so 0. Only Unknown leaves userId and familyId
    // untouched.
    if (found.empty())
        return RotateOutcome::Unknown;
    familyId = found.text(0, 0);
    const std::int64_t expiresAt = found.integer(0, 1);
    const bool used = found.integer(0, 2) != 0;
    userId = found.integer(0, 3);
    const bool revoked = found.integer(0, 4) != 0;
    const bool withinReuseInterval = found.integer(0, 5) != 0;

    // Order matters: a revoked family wins over everything, and a late reuse revokes the family
    // even when the token has also expired. Revoked and Expired return before any write.
    if (revoked)
        return RotateOutcome::Revoked;
    // Committing the revocation makes every other token of that login come back Revoked from now
    // on.
    if (used && !withinReuseInterval) {
        connection->query("UPDATE token_families SET revoked = 1 WHERE id = $1", {familyId});
        transaction.commit();
        return RotateOutcome::Reused;
    }
    if (expiresAt <= now)
        return RotateOutcome::Expired;

    if (!used) {
        // The interval counts from the first exchange; presenting the token again never extends it.
        connection->query("UPDATE refresh_tokens SET used = 1, used_at = $2 WHERE hash = $1", {oldHash, now});
    }
    // Rotated and Reissued both add a row, so a reissue leaves the family with more than one live
    // successor of the same spent token.
    connection->query("INSERT INTO refresh_tokens (hash, family_id, expires_at) VALUES ($1, $2, $3)",
                      {newHash, familyId, newExpiresAt});
    transaction.commit();
    return used ? RotateOutcome::Reissued : RotateOutcome::Rotated;
}

void AccountStore::rememberDevice(std::int64_t userId, const std::string& deviceHash, std::int64_t now) {
    SqlLease connection = m_database.acquire();
    SqlTransaction transaction(*connection);
    // The upsert moves an already known device forward by its login time instead of adding a
    // second row.
    connection->query(
        "INSERT INTO known_devices (user_id, device_hash, last_login_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (user_id, device_hash) DO UPDATE SET last_login_at = excluded.last_login_at",
        {userId, deviceHash, now});
    // Keeps the 64 rows with the newest last_login_at: signing in from a 65th distinct device
    // drops the one whose last login is oldest.
    connection->query("DELETE FROM known_devices WHERE user_id = $1 AND device_hash NOT IN "
                      "(SELECT device_hash FROM known_devices WHERE user_id = $1 "
                      "ORDER BY last_login_at DESC LIMIT 64)",
                      {userId});
    transaction.commit();
}

bool AccountStore::deviceKnown(std::int64_t userId, const std::string& deviceHash) {
    SqlLease connection = m_database.acquire();
    return !connection
                ->query("SELECT 1 FROM known_devices WHERE user_id = $1 AND device_hash = $2",
                        {userId, deviceHash})
                .empty();
}

void AccountStore::addResetToken(const std::string& hash, std::int64_t userId, std::int64_t expiresAt) {
    SqlLease connection = m_database.acquire();
    // Earlier unspent tokens of the same user stay in place; each stays usable until one is spent
    // or it expires.
    connection->query("INSERT INTO reset_tokens (hash, user_id, expires_at) VALUES ($1, $2, $3)",
                      {hash, userId, expiresAt});
}

bool AccountStore::resetPassword(const std::string& resetHash, const std::string& newPasswordHash,
                                 std::int64_t now) {
    SqlLease connection = m_database.acquire();
    SqlTransaction transaction(*connection);
    // Only an unspent token whose expires_at is later than now matches; anything else returns
    // false before any write.
    const SqlRows found = connection->query(
        "SELECT user_id FROM reset_tokens WHERE hash = $1 AND used = 0 AND expires_at > $2" +
            std::string(lockRows()),
        {resetHash, now});
    if (found.empty())
        return false;
    const std::int64_t userId = found.integer(0, 0);

    // Any other mail still in flight for this account is spent as well.
    connection->query("UPDATE reset_tokens SET used = 1 WHERE user_id = $1", {userId});
    // Changing the password and revoking every family of the user in one transaction means a reset
    // also ends every existing login.
    connection->query("UPDATE users SET password_hash = $1 WHERE id = $2", {newPasswordHash, userId});
    connection->query("UPDATE token_families SET revoked = 1 WHERE user_id = $1", {userId});
    transaction.commit();
    return true;
}

std::string AccountStore::claimSetting(const std::string& name, const std::string& value) {
    SqlLease connection = m_database.acquire();
    // Insert-if-absent, then a read: every caller gets back whatever was stored first, which may
    // differ from the `value` it passed.
    connection->query(
        "INSERT INTO service_settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING",
        {name, value});
    return connection->query("SELECT value FROM service_settings WHERE name = $1", {name}).text(0, 0);
}

void AccountStore::replaceSetting(const std::string& name, const std::string& value) {
    SqlLease connection = m_database.acquire();
    connection->query("INSERT INTO service_settings (name, value) VALUES ($1, $2) "
                      "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                      {name, value});
}

void AccountStore::ping() {
    SqlLease connection = m_database.acquire();
    connection->query("SELECT 1");
}

} // namespace zaz::server
