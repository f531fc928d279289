/*
 * Binds the program's shortcuts through the desktop portal's GlobalShortcuts interface over D-Bus
 * and passes on what the portal reports. bind() stores the wanted list, and bindInTurn runs
 * bindOnce one call at a time, running it again when bind() came in meanwhile, so the last list
 * given is the one bound. bindOnce checks that the interface answers, closes the previous session,
 * opens a new one, sends BindShortcuts with a preferred trigger for each binding and turns the
 * answer into Outcomes. The portal's Activated and ShortcutsChanged signals are heard from
 * construction on, but they count only when they name the session held in m_session.
 */
#include "app/platform/PortalGlobalShortcuts.h"

#include "context/ShortcutKeys.h"
#include "speech/PortalRequest.h"

#include <QCoro/QCoroDBus>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QPointer>

namespace {

const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// Both timeouts go to PortalRequest::call, one for opening a session and one for binding.
constexpr std::chrono::seconds kSessionTimeout{30};
// Binding may open the desktop's dialog, where the user takes their time.
constexpr std::chrono::minutes kBindTimeout{10};

// The session handle may come as a D-Bus object path or as a plain string; both give the same path
// text here, so it can be compared with the first argument of the portal's signals.
QString objectPathOf(const QVariant& value) {
    return value.canConvert<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path() : value.toString();
}

// Why a call to the portal found nobody to answer it.
QString unavailableBecause(const QDBusError& error) {
    // Errors meaning no process answered the call report a missing portal; any other error, such
    // as an unknown interface or property, reports a portal that lacks global shortcuts.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
        return platform::PortalGlobalShortcuts::tr("this desktop has no portal to ask for them (%1)")
            .arg(error.message());
    default:
        return platform::PortalGlobalShortcuts::tr("the desktop portal does not offer them (%1)")
            .arg(error.message());
    }
}

// Why a request of the portal gave no session or no shortcuts; empty when it did.
QString problemWith(const PortalRequest::Answer& answer, const QString& what) {
    // Checked in order: a failed call, then no Response at all, then the response code, where 1 is
    // the user's cancel and any other nonzero code a failure; for example code 2 while binding
    // gives "The desktop portal could not bind the shortcuts (response 2)".
    if (answer.callError)
        //: %1 is what it was asked to do, such as "bind the shortcuts".
        return platform::PortalGlobalShortcuts::tr("The desktop portal could not %1 (%2)")
            .arg(what, answer.callError->message());
    if (!answer.answered)
        return platform::PortalGlobalShortcuts::tr("The desktop portal did not answer");
    if (answer.code == 1)
        return platform::PortalGlobalShortcuts::tr("Turned down in the desktop's dialog");
    if (answer.code != 0)
        //: %1 is what it was asked to do, such as "bind the shortcuts".
        return platform::PortalGlobalShortcuts::tr("The desktop portal could not %1 (response %2)")
            .arg(what)
            .arg(answer.code);
    return {};
}

} // namespace

namespace platform {

// Writes the (sa{sv}) structure; operator>> below must read the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Needed before a list of PortalShortcut can be sent in a QVariant or read back with qdbus_cast.
void PortalGlobalShortcuts::registerTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : GlobalShortcuts(parent)
    , m_bus(std::move(bus)) {
    registerTypes();
    // Naming the portal's service means only its own signals are heard, not another client's.
    m_bus.connect(PortalRequest::kService, PortalRequest::kPath, kInterface, QStringLiteral("Activated"),
                  this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(PortalRequest::kService, PortalRequest::kPath, kInterface,
                  QStringLiteral("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
}

// Sends Close for any open session, so the portal drops this object's shortcuts.
PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    closeSession();
}

// Gives an empty string when keySymbolFor knows no symbol for the key. Modifiers always come in
// the order CTRL, ALT, SHIFT, LOGO, whatever order they were pressed in; Ctrl+Shift with a key
// named z gives "CTRL+SHIFT+z". Modifiers other than these four are left out.
QString PortalGlobalShortcuts::preferredTrigger(QKeyCombination keys) {
    const std::optional<KeySymbol> symbol = keySymbolFor(keys.key());
    if (!symbol)
        return {};
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << symbol->name;
    return parts.join(QLatin1Char('+'));
}

void PortalGlobalShortcuts::bind(const QList<Binding>& bindings) {
    // Replaced even while a bind is running; the running one picks up this list when it loops.
    m_wanted = bindings;
    bindInTurn();
}

// One binding at a time; a change meanwhile is bound when the running one is done.
QCoro::Task<> PortalGlobalShortcuts::bindInTurn() {
    // A second caller only raises the flag and returns, so at most one bindOnce runs at a time.
    if (m_binding) {
        m_bindAgain = true;
        co_return;
    }
    // The object may be destroyed while a call is awaited; m_binding is then never reset, which no
    // longer matters.
    const QPointer<PortalGlobalShortcuts> self(this);
    m_binding = true;
    do {
        m_bindAgain = false;
        // Passes a copy, so a bind() during the await changes m_wanted for the next round and not
        // this one.
        co_await bindOnce(m_wanted);
        if (!self)
            co_return;
    } while (m_bindAgain);
    m_binding = false;
}

QCoro::Task<QString> PortalGlobalShortcuts::whyUnavailable() {
    // Reading the interface's "version" property serves as the test for whether it exists; an
    // empty string means it does.
    if (!m_bus.isConnected())
        co_return tr("there is no session bus to reach the desktop portal");
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequest::kService, PortalRequest::kPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = co_await qCoro(m_bus.asyncCall(get)).waitForFinished();
    if (reply.type() == QDBusMessage::ErrorMessage)
        co_return unavailableBecause(QDBusError(reply));
    co_return QString();
}

QCoro::Task<> PortalGlobalShortcuts::bindOnce(QList<Binding> bindings) {
    const QPointer<PortalGlobalShortcuts> self(this);
    const QString unavailableReason = co_await whyUnavailable();
    if (!self)
        co_return;
    if (!unavailableReason.isEmpty()) {
        emit unavailable(unavailableReason);
        co_return;
    }
    // Each set of bindings gets a new session; closing first also makes an empty list drop every
    // key held before bound({}) reports nothing.
    closeSession();
    if (bindings.isEmpty()) {
        emit bound({});
        co_return;
    }
    // Reports every requested binding inactive with the same reason.
    const auto failAll = [this, &bindings](const QString& problem) {
        Outcomes outcomes;
        for (const Binding& binding : std::as_const(bindings))
            outcomes.insert(binding.id, {false, QString(), problem});
        emit bound(outcomes);
    };

    const QString createSession = QStringLiteral("CreateSession");
    const QVariantMap sessionOptions{{QStringLiteral("session_handle_token"), PortalRequest::newToken()}};
    const PortalRequest::Answer created =
        co_await PortalRequest::call(m_bus, kInterface, createSession, {}, sessionOptions, kSessionTimeout);
    if (!self)
        co_return;
    if (const QString problem = problemWith(created, tr("open a shortcuts session")); !problem.isEmpty()) {
        failAll(problem);
        co_return;
    }
    // Set only after the portal answered successfully; until then m_session stays empty, so
    // signals are ignored.
    m_session = objectPathOf(created.results.value(QStringLiteral("session_handle")));

    QList<PortalShortcut> shortcuts;
    for (const Binding& binding : std::as_const(bindings))
        shortcuts.append({binding.id,
                          {{QStringLiteral("description"), binding.description},
                           {QStringLiteral("preferred_trigger"), preferredTrigger(binding.keys)}}});
    const QString bindShortcuts = QStringLiteral("BindShortcuts");
    // No parent window: the panels do not take the focus, and the dialog belongs to the desktop.
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_session)),
                                 QVariant::fromValue(shortcuts), QString()};
    const PortalRequest::Answer answer =
        co_await PortalRequest::call(m_bus, kInterface, bindShortcuts, arguments, {}, kBindTimeout);
    if (!self)
        co_return;
    if (const QString problem = problemWith(answer, tr("bind the shortcuts")); !problem.isEmpty()) {
        failAll(problem);
        co_return;
    }
    // Must be set before outcomesOf, which builds the outcomes from m_bound.
    m_bound = bindings;
    emit bound(
        outcomesOf(qdbus_cast<QList<PortalShortcut>>(answer.results.value(QStringLiteral("shortcuts")))));
}

// One outcome for each binding sent, found by id among what the portal returned; ids the portal
// returns that were not sent are ignored, and a binding missing from the answer or with an empty
// "trigger_description" is reported inactive.
PortalGlobalShortcuts::Outcomes PortalGlobalShortcuts::outcomesOf(const QList<PortalShortcut>& given) const {
    Outcomes outcomes;
    for (const Binding& binding : m_bound) {
        QString trigger;
        for (const PortalShortcut& shortcut : given) {
            if (shortcut.id == binding.id)
                trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        }
        if (trigger.isEmpty())
            outcomes.insert(
                binding.id,
                {false, QString(), tr("The desktop gave it no keys; set them in its shortcut settings")});
        else
            outcomes.insert(binding.id, {true, trigger, QString()});
    }
    return outcomes;
}

// Close is sent without waiting for a reply; clearing m_session makes later signals for the old
// session fail isForOpenSession.
void PortalGlobalShortcuts::closeSession() {
    if (m_session.isEmpty())
        return;
    m_bus.send(QDBusMessage::createMethodCall(PortalRequest::kService, m_session, kSession,
                                              QStringLiteral("Close")));
    m_session.clear();
    m_bound.clear();
}

bool PortalGlobalShortcuts::isForOpenSession(const QVariantList& arguments) const {
    return arguments.size() >= 2 && !m_session.isEmpty() && objectPathOf(arguments.at(0)) == m_session;
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage& signal) {
    // The second argument is the id of the shortcut that was pressed.
    if (isForOpenSession(signal.arguments()))
        emit activated(signal.arguments().at(1).toString());
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage& signal) {
    // The desktop changed the keys later, in its settings; the outcomes are rebuilt from the new
    // list.
    if (isForOpenSession(signal.arguments()))
        emit bound(outcomesOf(qdbus_cast<QList<PortalShortcut>>(signal.arguments().at(1))));
}

} // namespace platform
