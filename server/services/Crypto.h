#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zaz::server::crypto {

// Call once before anything else here.
bool initialise();

// Random bytes as unpadded base64url, for refresh and reset tokens and ids.
std::string randomToken(std::size_t bytes = 32);
std::string sha256Hex(std::string_view data);

std::string base64UrlEncode(std::string_view data);
std::optional<std::string> base64UrlDecode(std::string_view text);
std::string base64Encode(std::string_view data);
// Standard alphabet with padding; nothing else (no spaces, no line breaks) is accepted.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace zaz::server::crypto
