/*
 * Wraps libsodium for random tokens, SHA-256 hex digests and base64 in two alphabets; the public
 * functions pick a variant and share one encoder and one decoder.
 */
#include "server/services/Crypto.h"

#include <sodium.h>
#include <vector>

namespace zaz::server::crypto {
namespace {

std::string encode(std::string_view data, int variant) {
    // The length libsodium reports includes a terminating NUL: 5 bytes in unpadded base64url get
    // room for 8, and the resize trims to the 7 characters written.
    std::string out(sodium_base64_encoded_len(data.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                      data.size(), variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::optional<std::string> decode(std::string_view text, int variant) {
    // Three bytes per four characters, plus three, always covers the decoded size.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, variant) != 0)
        return std::nullopt;
    // Decoding stops at the first character outside the alphabet; requiring `end` at the text's
    // end refuses trailing text instead of returning a shorter result.
    if (end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

} // namespace

bool initialise() {
    return sodium_init() >= 0;
}

std::string randomToken(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // The default 32 bytes come out as 43 characters.
    return base64UrlEncode(raw);
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string base64UrlEncode(std::string_view data) {
    return encode(data, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string base64Encode(std::string_view data) {
    return encode(data, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Padded text comes in blocks of four, so other lengths are refused before decoding.
    if (text.size() % 4 != 0)
        return std::nullopt;
    return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

} // namespace zaz::server::crypto
