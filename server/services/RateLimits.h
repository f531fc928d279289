#pragma once

#include "server/services/RateLimiter.h"

#include <chrono>

namespace zaz::server {

// How often the account operations may be tried, each counted in its own window.
struct RateLimits {
    explicit RateLimits(RateCounter& counter)
        : counter(counter) {}

    RateCounter& counter;
    // Failed logins. A device that signed in to the account before is held back only by its own
    // failures; any other device also by those made from its address on that account, loosely by
    // those made on that account from anywhere, and by those from its address on any account.
    RateLimiter loginPerDevice{counter, "login-device", 5, std::chrono::minutes(5)};
    RateLimiter loginPerAccountAddress{counter, "login-account-address", 5, std::chrono::minutes(5)};
    RateLimiter loginPerAccount{counter, "login-account", 50, std::chrono::hours(1)};
    RateLimiter loginPerAddress{counter, "login-address", 20, std::chrono::minutes(5)};
    // New accounts, each one a password hash.
    RateLimiter signupsPerAddress{counter, "signup-address", 20, std::chrono::hours(1)};
    // Password reset mails asked for.
    RateLimiter resetsPerEmail{counter, "reset-email", 3, std::chrono::hours(1)};
    RateLimiter resetsPerAddress{counter, "reset-address", 10, std::chrono::hours(1)};
};

} // namespace zaz::server
