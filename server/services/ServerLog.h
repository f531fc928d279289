#pragma once

#include <string>

namespace zaz::server::log {

// One line to stderr, stamped with UTC time. Callers never pass bodies, passwords, tokens or keys.
void line(const std::string& text);

} // namespace zaz::server::log
