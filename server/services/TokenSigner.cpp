/*
 * Issues and checks HS256 JWT access tokens. issue builds a header and a payload,
 * base64url-encodes each, and appends an HMAC-SHA256 of "header.payload" under m_key. verify
 * splits a token at its two dots, decodes the parts and checks the header. It then compares the
 * signature in constant time, reads the claims and, when asked, checks the expiry.
 */
#include "server/services/TokenSigner.h"

#include "server/services/Crypto.h"
#include "server/services/JsonText.h"

#include <sodium.h>

namespace zaz::server {
namespace {

// Longer tokens are refused before any decoding.
constexpr std::size_t kMaxTokenLength = 4096;

} // namespace

TokenSigner::TokenSigner(std::string key)
    : m_key(std::move(key)) {}

std::string TokenSigner::sign(const std::string& input) const {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(m_key.data()), m_key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    crypto_auth_hmacsha256_final(&state, mac);
    // The raw 32-byte MAC; issue base64url-encodes it.
    return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

std::string TokenSigner::issue(std::int64_t userId, const std::string& familyId, std::int64_t now,
                               std::int64_t lifetimeSeconds) const {
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const nlohmann::json payload = {
        {"sub", std::to_string(userId)},  {"fam", familyId}, {"iat", now}, {"exp", now + lifetimeSeconds},
        {"jti", crypto::randomToken(16)}, {"typ", "access"}};
    const std::string input =
        crypto::base64UrlEncode(header.dump()) + "." + crypto::base64UrlEncode(payload.dump());
    return input + "." + crypto::base64UrlEncode(sign(input));
}

TokenSigner::Check TokenSigner::verify(const std::string& token, std::int64_t now, AccessClaims& claims,
                                       bool checkExpiry) const {
    if (token.empty() || token.size() > kMaxTokenLength)
        return Check::Malformed;
    const auto firstDot = token.find('.');
    const auto secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
    // Exactly three parts: a token with one dot, or with three or more, is malformed.
    if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos)
        return Check::Malformed;

    const auto headerText = crypto::base64UrlDecode(std::string_view(token).substr(0, firstDot));
    const auto payloadText =
        crypto::base64UrlDecode(std::string_view(token).substr(firstDot + 1, secondDot - firstDot - 1));
    const auto signature = crypto::base64UrlDecode(std::string_view(token).substr(secondDot + 1));
    if (!headerText || !payloadText || !signature)
        return Check::Malformed;

    const auto header = json::parse(*headerText);
    if (!header.is_object() || !header.contains("alg") || header["alg"] != "HS256")
        return Check::Malformed;
    if (header.contains("typ") && header["typ"] != "JWT")
        return Check::Malformed;
    // A crit header names extensions that must be understood; none are, so any such token is
    // refused.
    if (header.contains("crit"))
        return Check::Malformed;

    // The MAC covers the encoded header and payload as received, everything before the second dot.
    const std::string expected = sign(token.substr(0, secondDot));
    // sodium_memcmp takes the same time wherever the bytes differ; the length check comes first
    // because it compares a fixed count.
    if (signature->size() != expected.size() ||
        sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return Check::BadSignature;

    // The payload is read only after the signature matches.
    const auto payload = json::parse(*payloadText);
    if (!payload.is_object())
        return Check::Malformed;
    const auto sub = payload.find("sub");
    const auto fam = payload.find("fam");
    const auto exp = payload.find("exp");
    const auto iat = payload.find("iat");
    const auto typ = payload.find("typ");
    if (sub == payload.end() || !sub->is_string() || fam == payload.end() || !fam->is_string() ||
        exp == payload.end() || !exp->is_number_integer() || iat == payload.end() ||
        !iat->is_number_integer() || typ == payload.end() || *typ != "access")
        return Check::Malformed;
    try {
        // sub carries the id as decimal text; text with no leading number, or a number out of
        // range, is malformed.
        claims.userId = std::stoll(sub->get<std::string>());
    } catch (...) {
        return Check::Malformed;
    }
    claims.familyId = fam->get<std::string>();
    claims.expiresAt = exp->get<std::int64_t>();
    claims.issuedAt = iat->get<std::int64_t>();
    // Whole seconds: a token lives from its issue second through its expiry second.
    if (checkExpiry && now > claims.expiresAt)
        return Check::Expired;
    // Also reached for expired tokens when checkExpiry is false; claims are filled in either way.
    return Check::Valid;
}

} // namespace zaz::server
