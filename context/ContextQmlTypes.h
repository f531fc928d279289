#pragma once

#include "context/ProfileManager.h"
#include "context/ShortcutSettings.h"

#include <QObject>
#include <QtQml/qqml.h>

// The interview view owns the single ProfileManager and hands it to the settings screen.
struct ProfileManagerForeign {
    Q_GADGET
    QML_FOREIGN(ProfileManager)
    QML_NAMED_ELEMENT(ProfileManager)
    QML_UNCREATABLE("ProfileManager is created by the interview view")
};

// The application owns the one ShortcutSettings and hands it to the settings screen.
struct ShortcutSettingsForeign {
    Q_GADGET
    QML_FOREIGN(ShortcutSettings)
    QML_NAMED_ELEMENT(ShortcutSettings)
    QML_UNCREATABLE("ShortcutSettings is created by the application")
};
