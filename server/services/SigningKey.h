#pragma once

#include <optional>
#include <string>

namespace zaz::server {

// The token signing key: from the environment when given, else a random key kept in the data
// folder (mode 0600), made on first start.
std::optional<std::string> loadSigningKey(const std::string& dataDir, std::string& error);

} // namespace zaz::server
