#pragma once

#include <semaphore>
#include <string>

namespace zaz::server {

// argon2id password hashes. Each hash takes tens of megabytes, so only a few run at once.
class PasswordHasher {
public:
    PasswordHasher();

    // Empty on failure (out of memory).
    std::string hash(const std::string& password);
    bool verify(const std::string& storedHash, const std::string& password);
    // Spends the same time as a real check, for unknown accounts.
    void verifyDummy(const std::string& password);

private:
    std::counting_semaphore<64> m_slots{4};
    std::string m_dummyHash;
};

} // namespace zaz::server
