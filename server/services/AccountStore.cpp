#include "server/services/AccountStore.h"

namespace zaz::server {

AccountStore::AccountStore(const std::string& databasePath)
    : m_db(databasePath) {
    m_db.exec(R"sql(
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
    )sql");
    // Databases made before spent tokens kept their time: theirs count as spent long ago.
    bool hasUsedAt = false;
    {
        auto column =
            m_db.prepare("SELECT 1 FROM pragma_table_info('refresh_tokens') WHERE name = 'used_at'");
        hasUsedAt = column.step();
    }
    if (!hasUsedAt)
        m_db.exec("ALTER TABLE refresh_tokens ADD COLUMN used_at INTEGER");
}

std::optional<User> AccountStore::readUser(Statement& statement) {
    if (!statement.step())
        return std::nullopt;
    return User{statement.integer(0), statement.text(1), statement.text(2), statement.text(3)};
}

std::optional<User> AccountStore::userByEmail(const std::string& email) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("SELECT id, email, username, password_hash FROM users WHERE email = ?1");
    statement.bind(1, email);
    return readUser(statement);
}

std::optional<User> AccountStore::userById(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("SELECT id, email, username, password_hash FROM users WHERE id = ?1");
    statement.bind(1, id);
    return readUser(statement);
}

bool AccountStore::usernameTaken(const std::string& username) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("SELECT 1 FROM users WHERE username = ?1");
    statement.bind(1, username);
    return statement.step();
}

AccountStore::CreateOutcome AccountStore::createUser(const std::string& email, const std::string& username,
                                                     const std::string& passwordHash, std::int64_t now,
                                                     std::int64_t& id) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    {
        auto statement = m_db.prepare("SELECT 1 FROM users WHERE email = ?1");
        statement.bind(1, email);
        if (statement.step())
            return CreateOutcome::EmailTaken;
    }
    {
        auto statement = m_db.prepare("SELECT 1 FROM users WHERE username = ?1");
        statement.bind(1, username);
        if (statement.step())
            return CreateOutcome::UsernameTaken;
    }
    auto insert = m_db.prepare(
        "INSERT INTO users (email, username, password_hash, created_at) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, email).bind(2, username).bind(3, passwordHash).bind(4, now);
    insert.run();
    id = m_db.lastInsertId();
    transaction.commit();
    return CreateOutcome::Created;
}

void AccountStore::createFamily(const std::string& familyId, std::int64_t userId, const std::string& deviceId,
                                std::int64_t now, const std::string& refreshHash,
                                std::int64_t refreshExpiresAt) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    auto family = m_db.prepare(
        "INSERT INTO token_families (id, user_id, device_id, created_at) VALUES (?1, ?2, ?3, ?4)");
    family.bind(1, familyId).bind(2, userId).bind(3, deviceId).bind(4, now);
    family.run();
    auto token = m_db.prepare("INSERT INTO refresh_tokens (hash, family_id, expires_at) VALUES (?1, ?2, ?3)");
    token.bind(1, refreshHash).bind(2, familyId).bind(3, refreshExpiresAt);
    token.run();
    transaction.commit();
}

bool AccountStore::familyActive(const std::string& familyId, std::int64_t userId) {
    std::lock_guard lock(m_mutex);
    auto statement =
        m_db.prepare("SELECT 1 FROM token_families WHERE id = ?1 AND user_id = ?2 AND revoked = 0");
    statement.bind(1, familyId).bind(2, userId);
    return statement.step();
}

void AccountStore::revokeFamily(const std::string& familyId) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("UPDATE token_families SET revoked = 1 WHERE id = ?1");
    statement.bind(1, familyId);
    statement.run();
}

AccountStore::RotateOutcome AccountStore::rotateRefreshToken(const std::string& oldHash,
                                                             const std::string& newHash,
                                                             std::int64_t newExpiresAt, std::int64_t now,
                                                             std::int64_t reuseSeconds, std::int64_t& userId,
                                                             std::string& familyId) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    auto find = m_db.prepare("SELECT r.family_id, r.expires_at, r.used, f.user_id, f.revoked, "
                             "r.used_at IS NOT NULL AND ?2 - r.used_at < ?3 "
                             "FROM refresh_tokens r JOIN token_families f ON f.id = r.family_id "
                             "WHERE r.hash = ?1");
    find.bind(1, oldHash).bind(2, now).bind(3, reuseSeconds);
    if (!find.step())
        return RotateOutcome::Unknown;
    familyId = find.text(0);
    const std::int64_t expiresAt = find.integer(1);
    const bool used = find.integer(2) != 0;
    userId = find.integer(3);
    const bool revoked = find.integer(4) != 0;
    const bool withinReuseInterval = find.integer(5) != 0;

    if (revoked)
        return RotateOutcome::Revoked;
    if (used && !withinReuseInterval) {
        auto revoke = m_db.prepare("UPDATE token_families SET revoked = 1 WHERE id = ?1");
        revoke.bind(1, familyId);
        revoke.run();
        transaction.commit();
        return RotateOutcome::Reused;
    }
    if (expiresAt <= now)
        return RotateOutcome::Expired;

    if (!used) {
        // The interval counts from the first exchange; presenting the token again never extends it.
        auto spend = m_db.prepare("UPDATE refresh_tokens SET used = 1, used_at = ?2 WHERE hash = ?1");
        spend.bind(1, oldHash).bind(2, now);
        spend.run();
    }
    auto insert =
        m_db.prepare("INSERT INTO refresh_tokens (hash, family_id, expires_at) VALUES (?1, ?2, ?3)");
    insert.bind(1, newHash).bind(2, familyId).bind(3, newExpiresAt);
    insert.run();
    transaction.commit();
    return used ? RotateOutcome::Reissued : RotateOutcome::Rotated;
}

void AccountStore::rememberDevice(std::int64_t userId, const std::string& deviceHash, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    auto remember =
        m_db.prepare("INSERT INTO known_devices (user_id, device_hash, last_login_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (user_id, device_hash) DO UPDATE SET last_login_at = ?3");
    remember.bind(1, userId).bind(2, deviceHash).bind(3, now);
    remember.run();
    auto forget = m_db.prepare("DELETE FROM known_devices WHERE user_id = ?1 AND device_hash NOT IN "
                               "(SELECT device_hash FROM known_devices WHERE user_id = ?1 "
                               "ORDER BY last_login_at DESC LIMIT 64)");
    forget.bind(1, userId);
    forget.run();
    transaction.commit();
}

bool AccountStore::deviceKnown(std::int64_t userId, const std::string& deviceHash) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("SELECT 1 FROM known_devices WHERE user_id = ?1 AND device_hash = ?2");
    statement.bind(1, userId).bind(2, deviceHash);
    return statement.step();
}

void AccountStore::addResetToken(const std::string& hash, std::int64_t userId, std::int64_t expiresAt) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("INSERT INTO reset_tokens (hash, user_id, expires_at) VALUES (?1, ?2, ?3)");
    statement.bind(1, hash).bind(2, userId).bind(3, expiresAt);
    statement.run();
}

bool AccountStore::resetPassword(const std::string& resetHash, const std::string& newPasswordHash,
                                 std::int64_t now) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    auto find =
        m_db.prepare("SELECT user_id FROM reset_tokens WHERE hash = ?1 AND used = 0 AND expires_at > ?2");
    find.bind(1, resetHash).bind(2, now);
    if (!find.step())
        return false;
    const std::int64_t userId = find.integer(0);

    // Any other mail still in flight for this account is spent as well.
    auto spend = m_db.prepare("UPDATE reset_tokens SET used = 1 WHERE user_id = ?1");
    spend.bind(1, userId);
    spend.run();
    auto password = m_db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2");
    password.bind(1, newPasswordHash).bind(2, userId);
    password.run();
    auto revoke = m_db.prepare("UPDATE token_families SET revoked = 1 WHERE user_id = ?1");
    revoke.bind(1, userId);
    revoke.run();
    transaction.commit();
    return true;
}

} // namespace zaz::server
