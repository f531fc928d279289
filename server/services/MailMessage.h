#pragma once

#include "server/services/Mailer.h"

#include <string>

namespace zaz::server {

// The mail as an RFC 5322 message: headers, a blank line, the UTF-8 text body; lines end in CRLF.
// Addresses were validated before (no line breaks), so no header can be split.
std::string formatMessage(const Mail& mail, const std::string& fromAddress);

} // namespace zaz::server
