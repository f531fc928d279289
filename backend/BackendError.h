#pragma once

#include <QString>
#include <variant>

// A failure the client detected itself: a bad status, a malformed reply, an expired session.
struct BackendError {
    QString domain = QStringLiteral("BackendAPIClient");
    int code = 0;
    QString message;
    int httpStatus = 0; // the reply's status when the failure is one, else 0
};

// A failure of the HTTP layer before any status was known. The codes follow the usual URL error
// numbering so that every caller words the same failure the same way.
struct TransportError {
    enum class Kind {
        NotConnectedToInternet, // -1009
        NetworkConnectionLost,  // -1005
        TimedOut,               // -1001
        CannotConnectToHost,    // -1004
        CannotFindHost,         // -1003
        Cancelled,              // -999: the caller ended the request
        Other,                  // any other network failure
    };

    Kind kind = Kind::Other;
    QString description;

    int code() const;
};

// Every failure of a backend call is one of the two above.
class ApiError {
public:
    ApiError(BackendError error)
        : m_error(std::move(error)) {}
    ApiError(TransportError error)
        : m_error(std::move(error)) {}

    bool isBackend() const { return std::holds_alternative<BackendError>(m_error); }
    bool isTransport() const { return std::holds_alternative<TransportError>(m_error); }
    bool isCancelled() const;
    // Worth one more try a moment later: no connection, a time-out, or a 5xx from the service.
    bool isTransient() const;

    // Only valid when the matching is...() is true.
    const BackendError& backend() const { return std::get<BackendError>(m_error); }
    const TransportError& transport() const { return std::get<TransportError>(m_error); }

    // The backend code (HTTP status, 401 for an expired session, else 0) or the transport code.
    int code() const;
    // The error's own description: a BackendError's message, a TransportError's description.
    QString description() const;

private:
    std::variant<BackendError, TransportError> m_error;
};
