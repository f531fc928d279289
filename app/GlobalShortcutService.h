#pragma once

#include "app/platform/GlobalShortcuts.h"
#include "context/ShortcutAction.h"

#include <QObject>
#include <QPointer>
#include <memory>

class ShortcutSettings;

// Keeps the desktop's global shortcuts in step with the settings: binds them at start and after
// every change, lets go of them while the settings record new keys, and reports what the
// desktop made of them in the settings and the log. A shortcut pressed comes out as triggered().
class GlobalShortcutService : public QObject {
    Q_OBJECT
public:
    GlobalShortcutService(ShortcutSettings* settings, std::unique_ptr<platform::GlobalShortcuts> shortcuts,
                          QObject* parent = nullptr);
    ~GlobalShortcutService() override;

    // Binds the shortcuts as set; call once the receivers of triggered() are connected.
    void start();

    // The shortcuts that have keys in `settings`, as the desktop is asked for them.
    static QList<platform::GlobalShortcuts::Binding> bindingsOf(const ShortcutSettings& settings);

signals:
    void triggered(ShortcutAction action);

private:
    void bindAsSet();
    void onBound(const platform::GlobalShortcuts::Outcomes& outcomes);
    void onUnavailable(const QString& reason);
    void onActivated(const QString& id);

    QPointer<ShortcutSettings> m_settings;
    std::unique_ptr<platform::GlobalShortcuts> m_shortcuts;
    // What the log said last, so that binding the same again says nothing new.
    platform::GlobalShortcuts::Outcomes m_logged;
    QString m_loggedUnavailable;
};
