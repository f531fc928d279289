#pragma once

#include "backend/BackendError.h"

#include <QNetworkReply>

namespace networkerrors {

// True for failures of the connection itself (no trustworthy HTTP status or body).
bool isTransportFailure(QNetworkReply::NetworkError error);

// Maps a network failure onto the transport kinds the client distinguishes. An aborted reply is
// a cancellation when the caller asked for it, otherwise the transfer timeout fired.
TransportError toTransportError(QNetworkReply::NetworkError error, const QString& description,
                                bool cancelledByCaller);

} // namespace networkerrors
