/*
 * Gives tests a client for the desktop accessibility bus. The constructor asks the session bus's
 * org.a11y.Bus for the accessibility bus's address, then opens its own connection there; if either
 * step fails, it records the reason in m_error. read turns one object into an AccessibleNode
 * snapshot through several blocking calls, and children lists an object's child references.
 * application, descendants, find and first build their searches from those two, starting at the
 * registry root. A node keeps the values from the time it was read, so use refreshed to see the
 * effect of an action.
 */
#include "tests/support/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace zaz::test {

namespace {

// Prepended to build each interface name, and stripped from the names GetInterfaces returns so
// node.interfaces holds short names.
const QString kPrefix = QStringLiteral("org.a11y.atspi.");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// The bus's state numbers that the tests read.
enum State : int { Checked = 4, Editable = 7, Enabled = 8, Focusable = 11, Focused = 12, Showing = 25 };

// Each State value is a bit position in the combined 64-bit word: Showing tests bit 25, so states
// equal to 1 << 25 is showing and nothing else.
bool hasState(quint64 states, State state) {
    return (states >> state) & 1U;
}

// Every bus request goes through here and blocks for at most 5000 ms. A failure comes back as an
// error message, which callers detect by its type.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

// The Properties.Get reply wraps the value in a variant, which is unwrapped here. An error or
// empty reply gives an invalid QVariant, so toString() yields an empty string.
QVariant property(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& name) {
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// An error reply gives an invalid QVariant, which makes toString() empty, toBool() false and
// toStringList() empty for the callers.
QVariant firstResult(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first();
}

} // namespace

QString AccessibleNode::label() const {
    // Falls back only when the name is empty and the Editable bit is set. A field named "" with
    // description "Password" yields "Password", while an unnamed label stays "".
    return name.isEmpty() && editable() ? description : name;
}

bool AccessibleNode::showing() const {
    return hasState(states, Showing);
}
bool AccessibleNode::focused() const {
    return hasState(states, Focused);
}
bool AccessibleNode::checked() const {
    return hasState(states, Checked);
}
bool AccessibleNode::enabled() const {
    return hasState(states, Enabled);
}
bool AccessibleNode::editable() const {
    return hasState(states, Editable);
}
bool AccessibleNode::focusable() const {
    return hasState(states, Focusable);
}

bool AccessibleNode::interactive() const {
    // Even a label offers to take the focus; acting on it means more than that.
    const bool acts = std::any_of(actions.cbegin(), actions.cend(),
                                  [](const QString& action) { return action != QLatin1String("SetFocus"); });
    // A node whose only action is SetFocus counts only if it is editable.
    return acts || hasState(states, Editable);
}

QString AccessibleNode::describe() const {
    // The states go through a second arg() call because that overload takes a width and base,
    // printing them in hex.
    return QStringLiteral("%1 \"%2\" (%3 %4; actions %5; interfaces %6; states %7)")
        .arg(role, label(), service, path, actions.join(QLatin1Char(',')), interfaces.join(QLatin1Char(',')))
        .arg(states, 0, 16);
}

AccessibilityBus::AccessibilityBus(const QString& sessionBusAddress)
    : m_bus(QStringLiteral("unconnected")) {
    // Qt shares connections by name, so the random id keeps each instance's two connections apart
    // from any other instance's.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection session =
        QDBusConnection::connectToBus(sessionBusAddress, QStringLiteral("session-") + id);
    const QDBusMessage reply = call(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The session connection is needed only for GetAddress and is closed before the reply is
    // checked.
    QDBusConnection::disconnectFromBus(session.name());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_error = QStringLiteral("no accessibility bus: ") + reply.errorMessage();
        return;
    }
    m_bus = QDBusConnection::connectToBus(reply.arguments().first().toString(), QStringLiteral("a11y-") + id);
    if (!m_bus.isConnected())
        m_error = QStringLiteral("cannot connect to the accessibility bus: ") + m_bus.lastError().message();
}

// Removes whichever named connection m_bus holds, including the placeholder name when the
// constructor returned early.
AccessibilityBus::~AccessibilityBus() {
    QDBusConnection::disconnectFromBus(m_bus.name());
}

// GetChildren returns an array of (service, object path) structures. A failed call leaves the list
// empty, so a broken object looks like a leaf.
QList<std::pair<QString, QString>> AccessibilityBus::children(const QString& service, const QString& path) {
    QList<std::pair<QString, QString>> found;
    const QVariant result = firstResult(
        call(m_bus, service, path, kPrefix + QStringLiteral("Accessible"), QStringLiteral("GetChildren")));
    if (!result.canConvert<QDBusArgument>())
        return found;
    const QDBusArgument list = result.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        list.beginStructure();
        list >> childService >> childPath;
        list.endStructure();
        found.append({childService, childPath.path()});
    }
    list.endArray();
    return found;
}

// Every field comes from its own call, and a failing call leaves that field empty or zero rather
// than aborting the read.
AccessibleNode AccessibilityBus::read(const QString& service, const QString& path) {
    const QString accessible = kPrefix + QStringLiteral("Accessible");
    AccessibleNode node;
    node.service = service;
    node.path = path;
    node.name = property(m_bus, service, path, accessible, QStringLiteral("Name")).toString();
    node.description = property(m_bus, service, path, accessible, QStringLiteral("Description")).toString();
    node.role = firstResult(call(m_bus, service, path, accessible, QStringLiteral("GetRoleName"))).toString();
    // For example, "org.a11y.atspi.EditableText" becomes "EditableText"; names from other
    // interfaces are kept whole.
    for (const QString& interface :
         firstResult(call(m_bus, service, path, accessible, QStringLiteral("GetInterfaces"))).toStringList())
        node.interfaces.append(interface.startsWith(kPrefix) ? interface.mid(kPrefix.size()) : interface);

    const QVariant states = firstResult(call(m_bus, service, path, accessible, QStringLiteral("GetState")));
    if (states.canConvert<QDBusArgument>()) {
        const QDBusArgument words = states.value<QDBusArgument>();
        QList<uint> bits;
        words >> bits;
        // GetState sends 32-bit words; the first fills bits 0–31 and the second bits 32–63, and
        // any further words are ignored. Words {1 << 25, 0} give a showing node.
        for (qsizetype i = 0; i < bits.size() && i < 2; ++i)
            node.states |= quint64(bits.at(i)) << (32 * i);
    }

    // Actions are fetched only for objects listing Action. They keep the bus's order because
    // doAction sends an index into this list.
    if (node.interfaces.contains(QLatin1String("Action"))) {
        const QVariant actions = firstResult(
            call(m_bus, service, path, kPrefix + QStringLiteral("Action"), QStringLiteral("GetActions")));
        if (actions.canConvert<QDBusArgument>()) {
            const QDBusArgument list = actions.value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString name;
                QString description;
                QString keys;
                list.beginStructure();
                list >> name >> description >> keys;
                list.endStructure();
                node.actions.append(name);
            }
            list.endArray();
        }
    }
    return node;
}

// Reads each registered application in full and returns the first whose name matches. It returns
// nullopt while the application has not registered, so callers can retry.
std::optional<AccessibleNode> AccessibilityBus::application(const QString& name) {
    for (const auto& [service, path] : children(kRegistry, kRootPath)) {
        AccessibleNode node = read(service, path);
        if (node.name == name)
            return node;
    }
    return std::nullopt;
}

QList<AccessibleNode> AccessibilityBus::descendants(const AccessibleNode& root) {
    QList<AccessibleNode> found;
    // std::function lets the lambda call itself. Each child is read before its own children, which
    // gives the depth-first order the header promises.
    const std::function<void(const QString&, const QString&)> walk = [&](const QString& service,
                                                                         const QString& path) {
        for (const auto& [childService, childPath] : children(service, path)) {
            found.append(read(childService, childPath));
            walk(childService, childPath);
        }
    };
    walk(root.service, root.path);
    return found;
}

// Matching on label() lets a text field without a name be found by its description; objects that
// are not showing are skipped.
QList<AccessibleNode> AccessibilityBus::find(const AccessibleNode& root, const QString& role,
                                             const QString& name) {
    QList<AccessibleNode> found;
    for (const AccessibleNode& node : descendants(root)) {
        if (node.showing() && node.role == role && node.label() == name)
            found.append(node);
    }
    return found;
}

// Stops at the first match, but descendants() has already read the whole tree by then.
std::optional<AccessibleNode>
AccessibilityBus::first(const AccessibleNode& root,
                        const std::function<bool(const AccessibleNode&)>& predicate) {
    for (const AccessibleNode& node : descendants(root)) {
        if (node.showing() && predicate(node))
            return node;
    }
    return std::nullopt;
}

AccessibleNode AccessibilityBus::refreshed(const AccessibleNode& node) {
    return read(node.service, node.path);
}

bool AccessibilityBus::doAction(const AccessibleNode& node, const QString& action) {
    // The index comes from the node's action list as it was read; a stale node may send the index
    // of a changed action list.
    const qsizetype index = node.actions.indexOf(action);
    if (index < 0)
        return false;
    // The result is false both when the bus reports failure and when the call itself fails.
    return firstResult(call(m_bus, node.service, node.path, kPrefix + QStringLiteral("Action"),
                            QStringLiteral("DoAction"), {int(index)}))
        .toBool();
}

bool AccessibilityBus::setText(const AccessibleNode& node, const QString& text) {
    return firstResult(call(m_bus, node.service, node.path, kPrefix + QStringLiteral("EditableText"),
                            QStringLiteral("SetTextContents"), {text}))
        .toBool();
}

QString AccessibilityBus::text(const AccessibleNode& node) {
    // Offsets 0 and -1 ask for the text from its start to its end.
    return firstResult(call(m_bus, node.service, node.path, kPrefix + QStringLiteral("Text"),
                            QStringLiteral("GetText"), {0, -1}))
        .toString();
}

QRect AccessibilityBus::extents(const AccessibleNode& node) {
    // The uint argument selects the coordinate system.
    const QVariant box =
        firstResult(call(m_bus, node.service, node.path, kPrefix + QStringLiteral("Component"),
                         QStringLiteral("GetExtents"), {uint(0)}));
    // A failed call returns an empty QRect.
    if (!box.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument fields = box.value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    fields.beginStructure();
    // The reply is a structure of four ints read in the order x, y, width, height.
    fields >> x >> y >> width >> height;
    fields.endStructure();
    return QRect(x, y, width, height);
}

} // namespace zaz::test
