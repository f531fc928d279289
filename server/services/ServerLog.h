#pragma once

#include <string>
#include <string_view>

namespace zaz::server::log {

// One line to stderr, stamped with UTC time. Callers never pass bodies, passwords, tokens or keys.
void line(const std::string& text);

// Text from a request made safe to put in a line: anything but visible ASCII (spaces, line
// breaks, other control characters, bytes of other scripts) and the backslash become \xHH, so
// a request can neither start a line of its own nor pass for two fields.
std::string printable(std::string_view text);

} // namespace zaz::server::log
