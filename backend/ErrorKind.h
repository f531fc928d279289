#pragma once

#include "backend/BackendError.h"

#include <QString>
#include <optional>

// What went wrong with a backend call, as far as the words shown for it go. The table behind
// these functions (ErrorKind.cpp) holds, for each kind, how a service's text names it and how the
// login form and the rest of the program word it.
enum class ErrorKind {
    InvalidCredentials,
    UsernameTaken,
    AccountExists,
    RateLimited,
    Offline, // no network, or the connection dropped
    TimedOut,
    Unreachable,    // the server's host is unknown or refuses connections
    NetworkFailure, // any other failure of the connection, a cancelled one included
};

namespace errorkind {

// The first kind, in the table's order, one of whose phrases the description contains (in any
// letter case).
std::optional<ErrorKind> fromText(const QString& description);
ErrorKind fromTransport(const TransportError& error);

// The login form's words for a kind.
QString formText(ErrorKind kind);
// The words the rest of the program shows for a failed connection; a kind that only a service's
// text names has none (its own text is shown instead).
std::optional<QString> connectionText(ErrorKind kind);

} // namespace errorkind
