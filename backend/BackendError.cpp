/*
 * Derives an ApiError's code, description and its retry and cancel tests from whichever of the two
 * failures it holds.
 */
#include "backend/BackendError.h"

int TransportError::code() const {
    switch (kind) {
    case Kind::NotConnectedToInternet:
        return -1009;
    case Kind::NetworkConnectionLost:
        return -1005;
    case Kind::TimedOut:
        return -1001;
    case Kind::CannotConnectToHost:
        return -1004;
    case Kind::CannotFindHost:
        return -1003;
    case Kind::Cancelled:
        return -999;
    case Kind::Other:
        break;
    }
    return -1;
}

bool ApiError::isCancelled() const {
    return isTransport() && transport().kind == TransportError::Kind::Cancelled;
}

// A backend error is transient only for a 5xx status: 503 is, 404 is not, and a failure the client
// detected itself, with status 0, is not.
bool ApiError::isTransient() const {
    return isTransport() ? transport().kind != TransportError::Kind::Cancelled : backend().httpStatus >= 500;
}

int ApiError::code() const {
    return isBackend() ? backend().code : transport().code();
}

QString ApiError::description() const {
    return isBackend() ? backend().message : transport().description;
}
