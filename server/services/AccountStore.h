#pragma once

#include "server/services/SqlDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zaz::server {

struct User {
    std::int64_t id = 0;
    std::string email;
    std::string username;
    std::string passwordHash;
};

// Accounts, token families and one-time tokens in a SQL database, the same on either kind. Every
// method is atomic and thread-safe, also across replicas sharing the database. Tokens are stored
// only as hashes; emails and usernames compare case-insensitively. Methods throw DatabaseError
// when the database cannot be reached.
class AccountStore {
public:
    // The schema must be migrated already.
    explicit AccountStore(SqlDatabase& database);

    std::optional<User> userByEmail(const std::string& email);
    std::optional<User> userById(std::int64_t id);
    bool usernameTaken(const std::string& username);

    enum class CreateOutcome { Created, EmailTaken, UsernameTaken };
    CreateOutcome createUser(const std::string& email, const std::string& username,
                             const std::string& passwordHash, std::int64_t now, std::int64_t& id);

    // A family is every token descended from one login.
    void createFamily(const std::string& familyId, std::int64_t userId, const std::string& deviceId,
                      std::int64_t now, const std::string& refreshHash, std::int64_t refreshExpiresAt);
    bool familyActive(const std::string& familyId, std::int64_t userId);
    void revokeFamily(const std::string& familyId);

    enum class RotateOutcome { Rotated, Reissued, Unknown, Reused, Expired, Revoked };
    // Spends the old refresh token and stores its successor in the same family. A spent token
    // presented again less than `reuseSeconds` after it was spent gets another successor
    // (Reissued): two requests that both refreshed at once are not an attack. Later, it revokes
    // the whole family (Reused).
    RotateOutcome rotateRefreshToken(const std::string& oldHash, const std::string& newHash,
                                     std::int64_t newExpiresAt, std::int64_t now, std::int64_t reuseSeconds,
                                     std::int64_t& userId, std::string& familyId);

    // Devices are known by a hash of their id; an account remembers its 64 latest.
    void rememberDevice(std::int64_t userId, const std::string& deviceHash, std::int64_t now);
    bool deviceKnown(std::int64_t userId, const std::string& deviceHash);

    void addResetToken(const std::string& hash, std::int64_t userId, std::int64_t expiresAt);
    // Spends a valid reset token, sets the new password and revokes every family of the account.
    bool resetPassword(const std::string& resetHash, const std::string& newPasswordHash, std::int64_t now);

    // A value every replica sees: the one stored first under `name` wins, and is returned.
    std::string claimSetting(const std::string& name, const std::string& value);
    void replaceSetting(const std::string& name, const std::string& value);

    // A cheap round trip: throws when the database cannot be reached.
    void ping();

private:
    std::optional<User> readUser(std::string_view where, const SqlValue& value);
    // Rows read to be changed stay locked until the transaction ends, where the database locks
    // rows; SQLite's transactions hold the whole file.
    const char* lockRows() const;

    SqlDatabase& m_database;
};

} // namespace zaz::server
