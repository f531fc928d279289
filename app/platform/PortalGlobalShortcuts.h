#pragma once

#include "app/platform/GlobalShortcuts.h"

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace platform {

// One shortcut as the portal passes it: its id and a dictionary ("description",
// "preferred_trigger" going there; "trigger_description" coming back). D-Bus type (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the
// only way a Wayland client gets keys meant for other windows. Each set of bindings goes to a
// new shortcuts session; the keys are only a wish there: the desktop (and its user, in its own
// dialog or settings) chooses them, and says which it chose. Where the portal does not offer the
// interface (its "version" property cannot be read), unavailable() says so.
class PortalGlobalShortcuts : public GlobalShortcuts {
    Q_OBJECT
public:
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    explicit PortalGlobalShortcuts(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    void bind(const QList<Binding>& bindings) override;

    // The keys in the form the portal takes them ("CTRL+ALT+SHIFT+z": the modifiers and the
    // keysym's name, joined by plus signs).
    static QString preferredTrigger(QKeyCombination keys);
    // Makes PortalShortcut and lists of it known to D-Bus; done by the constructor.
    static void registerTypes();

private slots:
    void onActivated(const QDBusMessage& signal);
    void onShortcutsChanged(const QDBusMessage& signal);

private:
    QCoro::Task<> bindInTurn();
    QCoro::Task<> bindOnce(QList<Binding> bindings);
    QCoro::Task<QString> whyUnavailable();
    void closeSession();
    // A signal's first two arguments are the session and more; only the open session's count.
    bool isForOpenSession(const QVariantList& arguments) const;
    Outcomes outcomesOf(const QList<PortalShortcut>& given) const;

    QDBusConnection m_bus;
    QList<Binding> m_wanted;
    // The bindings of the open session, as sent.
    QList<Binding> m_bound;
    QString m_session;
    bool m_binding = false;
    bool m_bindAgain = false;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PortalShortcut)
