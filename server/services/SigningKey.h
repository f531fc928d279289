#pragma once

#include "server/services/AccountStore.h"

#include <optional>
#include <string>

namespace zaz::server {

// The token signing key: ZAZ_JWT_SECRET when given, else the key file when one is named (read,
// never made), else a random key kept in the data folder (mode 0600), made on first start.
std::optional<std::string> loadSigningKey(const std::string& dataDir, const std::string& keyFile,
                                          std::string& error);

// A hash that tells keys apart without telling anything of the key.
std::string signingKeyFingerprint(const std::string& key);

// Every service on one database must sign with one key, or each would refuse the others' tokens.
// The database remembers the fingerprint of the first key used with it. A shared database refuses
// another key (false, with `error`); a database of this service alone takes the new key, which
// signs everyone out, as replacing the key always did.
bool agreeOnSigningKey(AccountStore& store, const std::string& key, bool shared, std::string& error);

} // namespace zaz::server
