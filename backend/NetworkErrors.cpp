/*
 * Classifies QNetworkReply failures in two ways: one check separates connection-level errors from
 * errors that came with an HTTP reply, and one maps a Qt error code onto the client's
 * TransportError kind, passing the description through unchanged.
 */
#include "backend/NetworkErrors.h"

namespace networkerrors {

bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt numbers connection-level failures below 100 and proxy failures below 200; the higher
    // ranges describe HTTP replies that still carry a status.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

TransportError toTransportError(QNetworkReply::NetworkError error, const QString& description,
                                bool cancelledByCaller) {
    using Kind = TransportError::Kind;
    Kind kind = Kind::Other;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        kind = Kind::CannotConnectToHost;
        break;
    case QNetworkReply::RemoteHostClosedError:
        kind = Kind::NetworkConnectionLost;
        break;
    case QNetworkReply::HostNotFoundError:
        kind = Kind::CannotFindHost;
        break;
    case QNetworkReply::TimeoutError:
        kind = Kind::TimedOut;
        break;
    case QNetworkReply::OperationCanceledError:
        // Qt reports every abort() as OperationCanceledError, so the caller's flag is the only way
        // to tell a requested cancel from the timeout.
        kind = cancelledByCaller ? Kind::Cancelled : Kind::TimedOut;
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        kind = Kind::NotConnectedToInternet;
        break;
    default:
        break;
    }
    // The flag overrides every code: a HostNotFoundError on a reply the caller aborted still ends
    // up Cancelled, not CannotFindHost.
    if (cancelledByCaller)
        kind = Kind::Cancelled;
    return TransportError{kind, description};
}

} // namespace networkerrors
