#pragma once

#include "history/SessionManager.h"

#include <QObject>
#include <QtQml/qqml.h>

// The store is made by the interview view and handed to the history screen; QML never creates it.
struct SessionManagerForeign {
    Q_GADGET
    QML_FOREIGN(SessionManager)
    QML_NAMED_ELEMENT(SessionManager)
    QML_UNCREATABLE("SessionManager is created by the interview view")
};
