/*
 * Turns a failure into the words shown for it. A single table holds, for each kind, the phrases
 * that name it in a service's text, the login form's wording and the wording for a failed
 * connection. fromText scans the phrases, fromTransport maps the network layer's kinds, and
 * formText and connectionText look up and translate a row's strings. Both lookups rely on every
 * kind having a row.
 */
#include "backend/ErrorKind.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>

namespace {

struct KindWording {
    ErrorKind kind;
    std::array<const char*, 4> phrases; // lower case; unused places are null
    const char* formText;
    const char* connectionText; // null: not a failure of the connection
};

// Shared by the three kinds whose form text is the same plain no-connection line.
const char* const kNoConnection = QT_TRANSLATE_NOOP("ErrorKind", "No connection. Check your internet.");

// The phrases are tested in this order; the first row with a phrase in the description wins.
const std::array<KindWording, 8> kWordings{{
    {ErrorKind::InvalidCredentials,
     {"invalid email or password", "invalid login credentials", "login failed", "401"},
     QT_TRANSLATE_NOOP("ErrorKind", "Invalid email or password"),
     nullptr},
    {ErrorKind::UsernameTaken,
     {"username already taken", "409", nullptr, nullptr},
     QT_TRANSLATE_NOOP("ErrorKind", "Username already taken"),
     nullptr},
    {ErrorKind::AccountExists,
     {"already exists", "already registered", nullptr, nullptr},
     QT_TRANSLATE_NOOP("ErrorKind", "An account with this email already exists"),
     nullptr},
    {ErrorKind::RateLimited,
     {"rate limit", "429", "too many", nullptr},
     QT_TRANSLATE_NOOP("ErrorKind", "Too many attempts. Wait a minute and try again."),
     nullptr},
    {ErrorKind::Offline,
     {"network", "connection", "offline", nullptr},
     kNoConnection,
     QT_TRANSLATE_NOOP("ErrorKind", "No internet connection. Please check your network.")},
    {ErrorKind::TimedOut,
     {"timed out", "timeout", nullptr, nullptr},
     QT_TRANSLATE_NOOP("ErrorKind", "Connection timed out. Please try again."),
     QT_TRANSLATE_NOOP("ErrorKind", "Request timed out. Check your connection and try again.")},
    {ErrorKind::Unreachable,
     {nullptr, nullptr, nullptr, nullptr},
     kNoConnection,
     QT_TRANSLATE_NOOP("ErrorKind", "Cannot reach ZazizeRU server. Try again in a moment.")},
    {ErrorKind::NetworkFailure,
     {nullptr, nullptr, nullptr, nullptr},
     kNoConnection,
     QT_TRANSLATE_NOOP("ErrorKind", "Network error. Please try again.")},
}};

// Each of the eight kinds has exactly one row, so the search always finds one before the end and
// the dereference is reached with a real row.
const KindWording& wordingOf(ErrorKind kind) {
    return *std::find_if(kWordings.begin(), kWordings.end(),
                         [kind](const KindWording& wording) { return wording.kind == kind; });
}

// Uses the same context as the QT_TRANSLATE_NOOP marks above, so the marked strings are found in
// the translation.
QString translated(const char* text) {
    return QCoreApplication::translate("ErrorKind", text);
}

} // namespace

namespace errorkind {

// Example: "HTTP 409 Conflict" passes the first row and matches "409", giving UsernameTaken. The
// last two rows have no phrases, so Unreachable and NetworkFailure only ever come from
// fromTransport; a text that no phrase names gives nothing.
std::optional<ErrorKind> fromText(const QString& description) {
    const QString lowered = description.toLower();
    for (const KindWording& wording : kWordings) {
        for (const char* phrase : wording.phrases) {
            if (phrase && lowered.contains(QLatin1String(phrase)))
                return wording.kind;
        }
    }
    return std::nullopt;
}

// A cancelled request has no kind of its own and is worded like any other failure.
ErrorKind fromTransport(const TransportError& error) {
    switch (error.kind) {
    case TransportError::Kind::NotConnectedToInternet:
    case TransportError::Kind::NetworkConnectionLost:
        return ErrorKind::Offline;
    case TransportError::Kind::TimedOut:
        return ErrorKind::TimedOut;
    case TransportError::Kind::CannotConnectToHost:
    case TransportError::Kind::CannotFindHost:
        return ErrorKind::Unreachable;
    case TransportError::Kind::Cancelled:
    case TransportError::Kind::Other:
        break;
    }
    return ErrorKind::NetworkFailure;
}

QString formText(ErrorKind kind) {
    return translated(wordingOf(kind).formText);
}

// The first four kinds have no connection text and give nothing.
std::optional<QString> connectionText(ErrorKind kind) {
    const char* text = wordingOf(kind).connectionText;
    if (!text)
        return std::nullopt;
    return translated(text);
}

} // namespace errorkind
