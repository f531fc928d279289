/*
 * Runs sign-up, login, token refresh, access checks, logout and password reset over an
 * AccountStore, a PasswordHasher, a TokenSigner, RateLimits, a Mailer and a Clock. Each login is a
 * token family. startLogin stores the family with the hash of a random refresh token and signs an
 * access token that names the family. refresh rotates that stored hash, authenticate accepts an
 * access token only while its family is active, and logout revokes the family. Refresh and reset
 * tokens are kept only as SHA-256 hashes, and rejections come back as Failure values.
 */
#include "server/services/AccountService.h"

#include "server/services/Crypto.h"
#include "server/services/ServerLog.h"
#include "server/services/Validation.h"

namespace zaz::server {
namespace {

const char* const kInvalidCredentials = "Invalid email or password";
const char* const kRateLimited = "Too many attempts (rate limit)";
const char* const kSessionInvalid = "Invalid or expired token";

Failure invalid(std::string detail) {
    return {Failure::Kind::Invalid, std::move(detail)};
}

Failure unauthorized(std::string detail) {
    return {Failure::Kind::Unauthorized, std::move(detail)};
}

// Devices are remembered by a hash of their id, as tokens are: the id lets a device past the
// failures of others.
std::string deviceKey(const std::string& deviceId) {
    return crypto::sha256Hex(deviceId);
}

Failure rateLimited() {
    return {Failure::Kind::RateLimited, kRateLimited};
}

// The lower bound counts characters through utf8Length, while the upper bound counts bytes. So
// non-ASCII passwords reach the byte cap with fewer characters.
Result<Done> checkPassword(const std::string& password) {
    if (validation::utf8Length(password) < validation::kMinPasswordLength)
        return invalid("Password must be at least 6 characters");
    if (password.size() > validation::kMaxPasswordBytes)
        return invalid("Password must be at most 1024 bytes");
    return Done{};
}

} // namespace

AccountService::AccountService(AccountStore& store, PasswordHasher& hasher, TokenSigner& signer,
                               RateLimits& limits, Mailer& mailer, const Clock& clock, Lifetimes lifetimes)
    : m_store(store)
    , m_hasher(hasher)
    , m_signer(signer)
    , m_limits(limits)
    , m_mailer(mailer)
    , m_clock(clock)
    , m_lifetimes(lifetimes) {}

Result<AuthTokens> AccountService::startLogin(const User& user, const std::string& deviceId) {
    const std::int64_t issued = now();
    const std::string familyId = crypto::randomToken(16);
    const std::string refreshToken = crypto::randomToken(32);
    // Only the hash of the refresh token is stored, expiring at issued + refreshSeconds. The
    // access token is signed over the same family id, so revoking the family ends both tokens.
    m_store.createFamily(familyId, user.id, deviceId, issued, crypto::sha256Hex(refreshToken),
                         issued + m_lifetimes.refreshSeconds);
    // A device is remembered only when the client sent an id. login later lets remembered devices
    // past three of its four limits.
    if (!deviceId.empty())
        m_store.rememberDevice(user.id, deviceKey(deviceId), issued);
    return AuthTokens{m_signer.issue(user.id, familyId, issued, m_lifetimes.accessSeconds), refreshToken,
                      user.email, user.username, m_lifetimes.accessSeconds};
}

Result<AuthTokens> AccountService::signup(const std::string& email, const std::string& username,
                                          const std::string& password, const std::string& deviceId,
                                          const std::string& clientAddress) {
    if (!validation::isEmail(email))
        return invalid("Invalid email address");
    if (!validation::isUsername(username))
        return invalid(validation::kUsernameRule);
    if (auto passwordOk = checkPassword(password); !passwordOk.ok())
        return passwordOk.failure();
    const std::string addressKey = "address:" + clientAddress;
    if (m_limits.signupsPerAddress.blocked(addressKey))
        return Failure{Failure::Kind::RateLimited, "Too many new accounts from this address (rate limit)"};

    // Cheap checks first so a taken name costs no hashing.
    if (m_store.userByEmail(email))
        return Failure{Failure::Kind::Conflict, "Email already registered"};
    if (m_store.usernameTaken(username))
        return Failure{Failure::Kind::Conflict, "Username already taken"};

    // The attempt is recorded only after the conflict checks pass, so a taken email or name does
    // not count against the address.
    m_limits.signupsPerAddress.record(addressKey);
    const std::string hash = m_hasher.hash(password);
    // An empty hash is treated as the hasher failing and is answered as Unavailable, so no account
    // is stored without a hash.
    if (hash.empty())
        return Failure{Failure::Kind::Unavailable, "Cannot create the account right now; try again"};
    std::int64_t id = 0;
    // createUser reports conflicts itself, so a conflict that arises after the lookups above still
    // answers Conflict. The address attempt has already been recorded by then.
    switch (m_store.createUser(email, username, hash, now(), id)) {
    case AccountStore::CreateOutcome::EmailTaken:
        return Failure{Failure::Kind::Conflict, "Email already registered"};
    case AccountStore::CreateOutcome::UsernameTaken:
        return Failure{Failure::Kind::Conflict, "Username already taken"};
    case AccountStore::CreateOutcome::Created:
        break;
    }
    log::line("account created (id " + std::to_string(id) + ")");
    return startLogin(User{id, email, username, hash}, deviceId);
}

Result<AuthTokens> AccountService::login(const std::string& email, const std::string& password,
                                         const std::string& deviceId, const std::string& clientAddress) {
    // Accounts that do not exist are counted under their e-mail the same way.
    const std::string accountKey = "account:" + validation::lowerAscii(email);
    // Four keys feed four limits. For email E, device D and address A, they are "account:" plus
    // lowerAscii(E), that key plus " device:D", that key plus " address:A", and "address:A" on its
    // own.
    const std::string deviceKeyed = accountKey + " device:" + deviceId;
    const std::string accountAddressKey = accountKey + " address:" + clientAddress;
    const std::string addressKey = "address:" + clientAddress;

    std::optional<User> user;
    // The store is read only for a plausible email and a password within the byte cap. Otherwise
    // user stays empty and the attempt runs as it would for an unknown account.
    if (password.size() <= validation::kMaxPasswordBytes && validation::isEmail(email))
        user = m_store.userByEmail(email);
    const bool knownDevice = user && !deviceId.empty() && m_store.deviceKnown(user->id, deviceKey(deviceId));
    // All limits are checked before the hasher runs, so a blocked attempt costs no password
    // verification. The device limit applies to every attempt; a device remembered for this
    // account skips the other three.
    if (m_limits.loginPerDevice.blocked(deviceKeyed))
        return rateLimited();
    if (!knownDevice &&
        (m_limits.loginPerAccountAddress.blocked(accountAddressKey) ||
         m_limits.loginPerAccount.blocked(accountKey) || m_limits.loginPerAddress.blocked(addressKey)))
        return rateLimited();

    bool accepted = false;
    if (user)
        accepted = m_hasher.verify(user->passwordHash, password);
    else
        m_hasher.verifyDummy(password); // same cost whether or not the account exists

    // A failure is recorded under all four keys, whether the device is remembered or not. A
    // success clears only the device key and leaves the account and address counts standing.
    if (!accepted) {
        m_limits.loginPerDevice.record(deviceKeyed);
        m_limits.loginPerAccountAddress.record(accountAddressKey);
        m_limits.loginPerAccount.record(accountKey);
        m_limits.loginPerAddress.record(addressKey);
        return unauthorized(kInvalidCredentials);
    }
    m_limits.loginPerDevice.clear(deviceKeyed);
    return startLogin(*user, deviceId);
}

Result<AuthTokens> AccountService::refresh(const std::string& refreshToken) {
    // An empty token, or one over 512 bytes, is refused before any hashing or store access.
    if (refreshToken.empty() || refreshToken.size() > 512)
        return unauthorized("Invalid refresh token");
    const std::int64_t issued = now();
    const std::string successor = crypto::randomToken(32);
    std::int64_t userId = 0;
    std::string familyId;
    // Only hashes reach the store: the presented token's hash to find the family, and the
    // successor's hash to replace it, expiring at issued + refreshSeconds. The call fills in
    // userId and familyId.
    const auto outcome = m_store.rotateRefreshToken(
        crypto::sha256Hex(refreshToken), crypto::sha256Hex(successor), issued + m_lifetimes.refreshSeconds,
        issued, m_lifetimes.refreshReuseSeconds, userId, familyId);
    switch (outcome) {
    case AccountStore::RotateOutcome::Unknown:
        return unauthorized("Invalid refresh token");
    case AccountStore::RotateOutcome::Expired:
        return unauthorized("Refresh token expired");
    case AccountStore::RotateOutcome::Revoked:
        return unauthorized("Refresh token revoked");
    // Reused only logs and answers 401. Reissued goes on like Rotated, so the caller again
    // receives a fresh successor token.
    case AccountStore::RotateOutcome::Reused:
        log::line("spent refresh token presented again; its login was revoked (user " +
                  std::to_string(userId) + ")");
        return unauthorized("Refresh token reuse detected; please log in again");
    case AccountStore::RotateOutcome::Reissued:
        log::line("spent refresh token presented again within the reuse interval; exchanged again (user " +
                  std::to_string(userId) + ")");
        break;
    case AccountStore::RotateOutcome::Rotated:
        break;
    }
    const auto user = m_store.userById(userId);
    if (!user)
        return unauthorized("Invalid refresh token");
    return AuthTokens{m_signer.issue(userId, familyId, issued, m_lifetimes.accessSeconds), successor,
                      user->email, user->username, m_lifetimes.accessSeconds};
}

Result<AccessClaims> AccountService::authenticate(const std::string& accessToken) {
    AccessClaims claims;
    // Expiry is judged against now(). An expired token gets its own message, while malformed and
    // badly signed tokens share one.
    switch (m_signer.verify(accessToken, now(), claims)) {
    case TokenSigner::Check::Expired:
        return unauthorized("Token expired");
    case TokenSigner::Check::Malformed:
    case TokenSigner::Check::BadSignature:
        return unauthorized(kSessionInvalid);
    case TokenSigner::Check::Valid:
        break;
    }
    // A valid signature is not enough: the token's family must still be active for this user. So a
    // revoked login loses access before its token expires.
    if (!m_store.familyActive(claims.familyId, claims.userId))
        return unauthorized("Token revoked");
    return claims;
}

Result<Profile> AccountService::profile(const std::string& accessToken) {
    const auto claims = authenticate(accessToken);
    if (!claims.ok())
        return claims.failure();
    const auto user = m_store.userById(claims.value().userId);
    if (!user)
        return unauthorized(kSessionInvalid);
    return Profile{user->email, user->username};
}

AccountService::UsernameCheck AccountService::checkUsername(const std::string& username) {
    if (!validation::isUsername(username))
        return UsernameCheck::Invalid;
    return m_store.usernameTaken(username) ? UsernameCheck::Taken : UsernameCheck::Available;
}

// Reports nothing back. A malformed or badly signed token is ignored, while a genuine one revokes
// its whole family, so authenticate refuses that family's access tokens from then on.
void AccountService::logout(const std::string& accessToken) {
    AccessClaims claims;
    // An expired but genuine token still names the login to end.
    if (m_signer.verify(accessToken, now(), claims, false) == TokenSigner::Check::Valid)
        m_store.revokeFamily(claims.familyId);
}

// Returns nothing in every case, so the caller cannot tell an invalid or unknown email, a blocked
// request and a sent mail apart.
void AccountService::forgotPassword(const std::string& email, const std::string& clientAddress) {
    if (!validation::isEmail(email))
        return;
    const std::string emailKey = "email:" + validation::lowerAscii(email);
    const std::string addressKey = "address:" + clientAddress;
    if (m_limits.resetsPerEmail.blocked(emailKey) || m_limits.resetsPerAddress.blocked(addressKey)) {
        log::line("password reset asked for too often; no mail written");
        return;
    }
    // Both limits are recorded before the account lookup, so asking about unknown emails uses up
    // the allowance the same way.
    m_limits.resetsPerEmail.record(emailKey);
    m_limits.resetsPerAddress.record(addressKey);
    const auto user = m_store.userByEmail(email);
    if (!user)
        return;
    const std::string token = crypto::randomToken(32);
    // Only the token's hash is stored, expiring at now() + resetSeconds; the plain token goes out
    // only in the mail.
    m_store.addResetToken(crypto::sha256Hex(token), user->id, now() + m_lifetimes.resetSeconds);
    // The code stands on a line of its own, so it can be copied whole.
    const std::string body =
        "Hello " + user->username +
        ",\n\n"
        "someone asked to reset the password of your ZazizeRU account.\n"
        "If it was you, enter this reset code in ZazizeRU together with your new password:\n\n" +
        token +
        "\n\n"
        "The code works once and expires in one hour. If you did not ask for it, ignore this "
        "mail; your password stays as it is.\n";
    m_mailer.send({user->email, "Reset your ZazizeRU password", body,
                   "password reset mail for user " + std::to_string(user->id)});
}

Result<Done> AccountService::resetPassword(const std::string& resetToken, const std::string& newPassword) {
    // Password rules are checked first, so a weak password gets its own message whatever the
    // token. An empty or oversized token is refused before any hashing.
    if (auto passwordOk = checkPassword(newPassword); !passwordOk.ok())
        return passwordOk.failure();
    if (resetToken.empty() || resetToken.size() > 512)
        return Failure{Failure::Kind::BadRequest, "Invalid or expired reset token"};
    const std::string hash = m_hasher.hash(newPassword);
    if (hash.empty())
        return Failure{Failure::Kind::Unavailable, "Cannot change the password right now; try again"};
    // Any false result from the store answers with the same message as a malformed token.
    if (!m_store.resetPassword(crypto::sha256Hex(resetToken), hash, now()))
        return Failure{Failure::Kind::BadRequest, "Invalid or expired reset token"};
    return Done{};
}

} // namespace zaz::server
