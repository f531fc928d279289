#include "context/ShortcutAction.h"

#include <QCoreApplication>
#include <algorithm>

// Ctrl+Alt+Shift with a letter is free in the common meeting clients and desktops: Zoom holds
// Ctrl+Alt+Shift+H for its floating controls, Meet and Teams use Ctrl+letter, Ctrl+Alt+letter
// and Ctrl+Shift+letter, GNOME Ctrl+Alt+Shift+R and the arrows, KDE Ctrl+Alt+Shift with Delete
// and the page keys.
const QList<ShortcutActionInfo>& shortcutActions() {
    static const QList<ShortcutActionInfo> actions{
        {ShortcutAction::ShowHidePanel, QStringLiteral("showHidePanel"),
         QT_TRANSLATE_NOOP("ShortcutAction", "Show or hide the panel"),
         Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Z},
        {ShortcutAction::HoldResume, QStringLiteral("holdResume"),
         QT_TRANSLATE_NOOP("ShortcutAction", "HOLD / RESUME"),
         Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Space},
        {ShortcutAction::SendNow, QStringLiteral("sendNow"), QT_TRANSLATE_NOOP("ShortcutAction", "Send Now"),
         Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Return},
        {ShortcutAction::Screenshot, QStringLiteral("screenshot"),
         QT_TRANSLATE_NOOP("ShortcutAction", "Take a screenshot"),
         Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S},
        {ShortcutAction::StopAnswer, QStringLiteral("stopAnswer"),
         QT_TRANSLATE_NOOP("ShortcutAction", "Stop the answer"), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_X},
    };
    return actions;
}

QString ShortcutActionInfo::displayTitle() const {
    return QCoreApplication::translate("ShortcutAction", title);
}

const ShortcutActionInfo& shortcutActionInfo(ShortcutAction action) {
    const QList<ShortcutActionInfo>& actions = shortcutActions();
    return *std::find_if(actions.begin(), actions.end(),
                         [action](const ShortcutActionInfo& info) { return info.action == action; });
}

std::optional<ShortcutAction> shortcutActionById(const QString& id) {
    for (const ShortcutActionInfo& info : shortcutActions()) {
        if (info.id == id)
            return info.action;
    }
    return std::nullopt;
}
