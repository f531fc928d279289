#pragma once

#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/BackendConnection.h"

#include <QObject>
#include <QtQml/qqml.h>

// The services are made in C++ and handed to the views; QML may hold and read them, never create them.
struct AuthManagerForeign {
    Q_GADGET
    QML_FOREIGN(AuthManager)
    QML_NAMED_ELEMENT(AuthManager)
    QML_UNCREATABLE("AuthManager is created by the application")
};

struct BackendAPIClientForeign {
    Q_GADGET
    QML_FOREIGN(BackendAPIClient)
    QML_NAMED_ELEMENT(BackendAPIClient)
    QML_UNCREATABLE("BackendAPIClient is created by the application")
};

struct BackendConnectionForeign {
    Q_GADGET
    QML_FOREIGN(BackendConnection)
    QML_NAMED_ELEMENT(BackendConnection)
    QML_UNCREATABLE("BackendConnection is created by the application")
};
