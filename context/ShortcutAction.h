#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>
#include <optional>

// What a global shortcut does while another program (the video call) has the keyboard.
enum class ShortcutAction { ShowHidePanel, HoldResume, SendNow, Screenshot, StopAnswer };

struct ShortcutActionInfo {
    ShortcutAction action;
    // The settings key and the name the desktop portal knows it by; never changes.
    QString id;
    // In English, as the log names it; marked for translation.
    const char* title;
    QKeyCombination defaultKeys;

    // As the settings list and the desktop's own shortcut settings show it.
    QString displayTitle() const;
};

// Every action, in the order the settings list them.
const QList<ShortcutActionInfo>& shortcutActions();
const ShortcutActionInfo& shortcutActionInfo(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionById(const QString& id);
