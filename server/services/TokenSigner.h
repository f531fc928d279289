#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zaz::server {

struct AccessClaims {
    std::int64_t userId = 0;
    std::string familyId;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
};

// Access tokens as JWT HS256. Only that algorithm is accepted, whatever the header asks for.
class TokenSigner {
public:
    explicit TokenSigner(std::string key);

    std::string issue(std::int64_t userId, const std::string& familyId, std::int64_t now,
                      std::int64_t lifetimeSeconds) const;

    enum class Check { Valid, Malformed, BadSignature, Expired };
    // Checks form, algorithm and signature; expiry only when checkExpiry is true.
    Check verify(const std::string& token, std::int64_t now, AccessClaims& claims,
                 bool checkExpiry = true) const;

private:
    std::string sign(const std::string& input) const;

    std::string m_key;
};

} // namespace zaz::server
