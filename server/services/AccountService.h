#pragma once

#include "server/services/AccountStore.h"
#include "server/services/Clock.h"
#include "server/services/Failure.h"
#include "server/services/Mailer.h"
#include "server/services/PasswordHasher.h"
#include "server/services/RateLimits.h"
#include "server/services/TokenSigner.h"

#include <cstdint>
#include <string>

namespace zaz::server {

struct AuthTokens {
    std::string accessToken;
    std::string refreshToken;
    std::string email;
    std::string username;
    std::int64_t expiresIn = 0;
};

struct Profile {
    std::string email;
    std::string username;
};

// The account life: signup, login, token refresh and revocation, password reset.
class AccountService {
public:
    struct Lifetimes {
        std::int64_t accessSeconds = 900;
        std::int64_t refreshSeconds = 30 * 24 * 3600;
        std::int64_t resetSeconds = 3600;
        // A spent refresh token presented again within this many seconds is exchanged again
        // rather than taken for a stolen one.
        std::int64_t refreshReuseSeconds = 30;
    };

    AccountService(AccountStore& store, PasswordHasher& hasher, TokenSigner& signer, RateLimits& limits,
                   Mailer& mailer, const Clock& clock, Lifetimes lifetimes);

    Result<AuthTokens> signup(const std::string& email, const std::string& username,
                              const std::string& password, const std::string& deviceId,
                              const std::string& clientAddress);
    // A successful login (or signup) makes the device one the account knows: failures from
    // other devices never hold it back.
    Result<AuthTokens> login(const std::string& email, const std::string& password,
                             const std::string& deviceId, const std::string& clientAddress);
    Result<AuthTokens> refresh(const std::string& refreshToken);
    // A valid, unexpired, unrevoked access token.
    Result<AccessClaims> authenticate(const std::string& accessToken);
    Result<Profile> profile(const std::string& accessToken);
    enum class UsernameCheck { Available, Invalid, Taken };
    UsernameCheck checkUsername(const std::string& username);
    // Ends the login the token belongs to; unknown tokens are ignored.
    void logout(const std::string& accessToken);
    // Writes a reset mail when the account exists and neither it nor the address asked too often;
    // says nothing either way.
    void forgotPassword(const std::string& email, const std::string& clientAddress);
    Result<Done> resetPassword(const std::string& resetToken, const std::string& newPassword);

private:
    Result<AuthTokens> startLogin(const User& user, const std::string& deviceId);
    std::int64_t now() const { return m_clock.nowSeconds(); }

    AccountStore& m_store;
    PasswordHasher& m_hasher;
    TokenSigner& m_signer;
    RateLimits& m_limits;
    Mailer& m_mailer;
    const Clock& m_clock;
    Lifetimes m_lifetimes;
};

} // namespace zaz::server
