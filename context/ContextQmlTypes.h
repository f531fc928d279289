#pragma once

#include "context/ProfileManager.h"

#include <QObject>
#include <QtQml/qqml.h>

// The interview view owns the single ProfileManager and hands it to the settings screen.
struct ProfileManagerForeign {
    Q_GADGET
    QML_FOREIGN(ProfileManager)
    QML_NAMED_ELEMENT(ProfileManager)
    QML_UNCREATABLE("ProfileManager is created by the interview view")
};
