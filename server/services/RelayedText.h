#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zaz::server {

// Text an outside service wrote (an error message) made fit to pass on to our client: every
// form in which the service could echo `secret` back (as sent, Base64 in either alphabet at any
// alignment, percent-encoded) becomes "[redacted]", and the text is cut to at most `maxBytes`
// bytes on a character boundary.
std::string relayedText(std::string_view text, std::string_view secret, std::size_t maxBytes = 200);

} // namespace zaz::server
