#pragma once

#include "context/ShortcutAction.h"

#include <QKeyCombination>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

// What the desktop made of one shortcut, in the words the settings show under it.
struct ShortcutStatus {
    // Empty while the shortcut works as set; otherwise why not, or the keys the desktop gave it.
    QString text;
    // The shortcut does not work (another program holds the keys, the desktop gave it none).
    bool isProblem = false;

    bool operator==(const ShortcutStatus&) const = default;
};

// The global shortcuts as the user set them, written through to the settings store in Qt's
// portable text ("Ctrl+Alt+Shift+Z"; an empty text for a removed one, nothing for an untouched
// default), together with what the desktop made of them.
class ShortcutSettings : public QObject {
    Q_OBJECT
public:
    static inline const QString kGroup = QStringLiteral("globalShortcuts");

    // Reads the stored shortcuts; an unreadable entry falls back to the default, with a log line.
    explicit ShortcutSettings(QObject* parent = nullptr);

    // Empty when the user removed the shortcut.
    QKeyCombination keys(ShortcutAction action) const { return m_keys.value(action); }
    // Empty keys remove the shortcut.
    void setKeys(ShortcutAction action, QKeyCombination keys);
    void restoreDefaults();
    // The action these keys are set for, if any.
    std::optional<ShortcutAction> actionWithKeys(QKeyCombination keys) const;

    ShortcutStatus status(ShortcutAction action) const { return m_status.value(action); }
    void setStatus(ShortcutAction action, const ShortcutStatus& status);
    // Empty while this desktop can have global shortcuts; otherwise why it cannot.
    QString unavailableReason() const { return m_unavailableReason; }
    void setUnavailableReason(const QString& reason);

    // While the settings record new keys the shortcuts stand aside, so the keys reach the settings
    // instead of running an action.
    bool isSuspended() const { return m_suspended; }
    void setSuspended(bool suspended);

    // Why these keys cannot be a global shortcut, as the settings say it; empty when they can.
    // They need Ctrl, Alt or Super, so that they never take a key from the user's typing.
    static QString whyUnusable(QKeyCombination keys);
    // False for the empty combination that stands for a removed shortcut.
    static bool isSet(QKeyCombination keys) {
        return keys.key() != Qt::Key_unknown && keys.key() != Qt::Key(0);
    }
    // The text the settings store keeps for these keys.
    static QString portableText(QKeyCombination keys);
    // The keys a stored text stands for: nothing when it is not one usable combination.
    static std::optional<QKeyCombination> fromPortableText(const QString& text);
    // How the keys are shown to the user ("Ctrl+Alt+Shift+Z").
    static QString displayText(QKeyCombination keys);

signals:
    void keysChanged();
    void statusChanged();
    void unavailableReasonChanged();
    void suspendedChanged();

private:
    QMap<ShortcutAction, QKeyCombination> m_keys;
    QMap<ShortcutAction, ShortcutStatus> m_status;
    QString m_unavailableReason;
    bool m_suspended = false;
};
