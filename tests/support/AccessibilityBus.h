#pragma once

#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zaz::test {

// One object on the accessibility bus, as a screen reader sees it.
struct AccessibleNode {
    QString service;
    QString path;
    QString name;
    QString description;
    QString role;           // the bus's role name: "push button", "text", "dialog", …
    QStringList interfaces; // the short names: "Action", "Text", "EditableText", …
    QStringList actions;    // the names of its actions, in the bus's order
    quint64 states = 0;     // the bus's state bits

    // What a screen reader calls it: its name, or for a text field without one, its description
    // (Qt 6.4 gives a field with hidden text no name and keeps its placeholder there).
    QString label() const;
    bool showing() const;
    bool focused() const;
    bool checked() const;
    bool enabled() const;
    bool focusable() const;
    bool editable() const;
    // Something a person can act on: it has actions besides taking the focus, or takes typed text.
    bool interactive() const;
    QString describe() const;
};

// A client of the desktop accessibility bus (at-spi2), reached through the session bus it is
// given: walks the applications' trees of accessible objects and performs their actions.
class AccessibilityBus {
public:
    // `sessionBusAddress`: the session bus on which org.a11y.Bus can be started.
    explicit AccessibilityBus(const QString& sessionBusAddress);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool isConnected() const { return m_bus.isConnected(); }
    QString error() const { return m_error; }

    // The root of the application registered under that name, once it is there.
    std::optional<AccessibleNode> application(const QString& name);

    // Every object below `root` (not `root` itself), depth first in the order of the tree.
    QList<AccessibleNode> descendants(const AccessibleNode& root);
    // The showing descendants of that role and label.
    QList<AccessibleNode> find(const AccessibleNode& root, const QString& role, const QString& name);
    // The first showing descendant the predicate takes.
    std::optional<AccessibleNode> first(const AccessibleNode& root,
                                        const std::function<bool(const AccessibleNode&)>& predicate);

    // The object read again, as it is now.
    AccessibleNode refreshed(const AccessibleNode& node);
    // Performs the named action ("Press", "Toggle", "SetFocus", …); false when it has none or
    // the call failed.
    bool doAction(const AccessibleNode& node, const QString& action);
    // Replaces the text of an editable object.
    bool setText(const AccessibleNode& node, const QString& text);
    // The whole text of an object with the Text interface.
    QString text(const AccessibleNode& node);
    // Its place on the screen.
    QRect extents(const AccessibleNode& node);

private:
    AccessibleNode read(const QString& service, const QString& path);
    QList<std::pair<QString, QString>> children(const QString& service, const QString& path);

    QDBusConnection m_bus;
    QString m_error;
};

} // namespace zaz::test
