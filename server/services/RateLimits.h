#pragma once

#include "server/services/RateLimiter.h"

#include <chrono>

namespace zaz::server {

// How often the account operations may be tried, each counted in its own window.
struct RateLimits {
    // Failed logins. A device that signed in to the account before is held back only by its own
    // failures; any other device also by those made from its address on that account, loosely by
    // those made on that account from anywhere, and by those from its address on any account.
    RateLimiter loginPerDevice{5, std::chrono::minutes(5)};
    RateLimiter loginPerAccountAddress{5, std::chrono::minutes(5)};
    RateLimiter loginPerAccount{50, std::chrono::hours(1)};
    RateLimiter loginPerAddress{20, std::chrono::minutes(5)};
    // New accounts, each one a password hash.
    RateLimiter signupsPerAddress{20, std::chrono::hours(1)};
    // Password reset mails asked for.
    RateLimiter resetsPerEmail{3, std::chrono::hours(1)};
    RateLimiter resetsPerAddress{10, std::chrono::hours(1)};
};

} // namespace zaz::server
