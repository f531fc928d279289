#pragma once

#include <string>
#include <string_view>

namespace zaz::server::validation {

// local@domain.tld with the usual characters; no spaces, quotes or comments.
bool isEmail(std::string_view text);
// 3-32 of letters, digits, '_', '.', '-'.
bool isUsername(std::string_view text);
// The rule isUsername() checks, as the user is told it.
constexpr const char* kUsernameRule = "Username must be 3-32 characters: letters, digits, '_', '.' or '-'";
std::size_t utf8Length(std::string_view text);
bool isUtf8(std::string_view text);
std::string lowerAscii(std::string text);

constexpr std::size_t kMinPasswordLength = 6;
constexpr std::size_t kMaxPasswordBytes = 1024;

} // namespace zaz::server::validation
