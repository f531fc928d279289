#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace platform {

// Keys that run an action whichever window has the keyboard, as far as the window system lets a
// program have them.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Binding {
        QString id;          // the action's id
        QString description; // what it does, for desktops that list the shortcuts they hold
        QKeyCombination keys;
    };
    // What became of one binding.
    struct Outcome {
        bool active = false;
        // The keys in the desktop's own words, where the desktop chooses them; empty otherwise.
        QString desktopKeys;
        // Why the binding does not work; empty when it does.
        QString problem;

        bool operator==(const Outcome&) const = default;
    };
    using Outcomes = QHash<QString, Outcome>;

    using QObject::QObject;

    // Replaces every binding by `bindings` (none: no key is held any more). What became of them
    // comes through bound(), or unavailable() when this desktop gives a program no shortcuts.
    virtual void bind(const QList<Binding>& bindings) = 0;

signals:
    void activated(const QString& id);
    void bound(const platform::GlobalShortcuts::Outcomes& outcomes);
    void unavailable(const QString& reason);
};

// The X server's key grabs in an X11 session, the desktop portal in a Wayland session (also
// for windows on XWayland, which only see keys while one of them has the focus), and nothing on
// other platforms. `platformName` is Qt's (QGuiApplication::platformName()).
std::unique_ptr<GlobalShortcuts> createGlobalShortcuts(const QString& platformName);

} // namespace platform
