/*
 * Drives PortalGlobalShortcuts and GlobalShortcutService against a fake
 * org.freedesktop.portal.Desktop on the test's own session bus. PortalOnBus puts either
 * FakeGlobalShortcutsPortal or a bare object at the portal path and claims the service name for as
 * long as it lives. The fake records what CreateSession and BindShortcuts receive and answers each
 * call through a Request Response signal sent 10 ms later. It can also emit Activated and
 * ShortcutsChanged on demand. The tests then check the outcomes, the activated signals, the
 * settings statuses and the log.
 */
#include "app/GlobalShortcutService.h"
#include "app/platform/PortalGlobalShortcuts.h"
#include "context/ShortcutSettings.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionBusFixture.h"
#include "tests/support/TestMain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

using platform::GlobalShortcuts;
using platform::PortalGlobalShortcuts;
using platform::PortalShortcut;

namespace {

// Started before main() creates the application: the test's whole session bus.
zaz::test::SessionBusFixture g_sessionBus;

// The path of the portal object and of its signals, and the prefix of every session and request
// path the fake hands out.
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Builds a handle path from the caller's unique bus name, without its leading ':' and with '.'
// turned into '_', followed by the token. A caller ':1.42' with kind "request" and token "t1" gets
// /org/freedesktop/portal/desktop/request/1_42/t1.
QString pathFor(const QDBusMessage& call, const QString& kind, const QString& token) {
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

// What the program binds before the user changes anything (the settings here are a fresh home's).
QList<GlobalShortcuts::Binding> defaultBindings() {
    // init() cleared QSettings, so a default-constructed ShortcutSettings yields the five default
    // bindings the tests count on.
    return GlobalShortcutService::bindingsOf(ShortcutSettings());
}

} // namespace

// The sessions the fake portal opened, closed by their owner through this interface.
class FakePortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    // The object path of every Close call, in order. One object serves all sessions, so the path
    // tells which session was closed.
    QStringList closed;

public slots:
    // The trailing QDBusMessage parameter gives the slot the path the call was made on. On the
    // bus, Close still takes no arguments.
    void Close(const QDBusMessage& message) { closed.append(message.path()); }
};

// Stands in for a desktop whose portal has global shortcuts (none of this machine's back-ends
// has them): it opens sessions, binds what it is asked to with the keys it is told to give, and
// sends Activated when the test presses a shortcut.
class FakeGlobalShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeGlobalShortcutsPortal(QDBusConnection bus)
        : m_bus(std::move(bus)) {}

    // Exported through ExportAllProperties as the interface's version property.
    uint version() const { return 1; }

    // What the desktop answers: the keys it gives each id (none for ids not here) and the
    // responses (0 granted, 1 turned down by the user).
    QHash<QString, QString> triggers;
    uint createResponse = 0;
    uint bindResponse = 0;

    // Every session path CreateSession handed out, in order. PortalOnBus unregisters each of them
    // when it goes.
    QStringList sessions;
    // The D-Bus signature of the last BindShortcuts call, which shows how the client marshalled
    // the shortcut list.
    QString bindSignature;
    // Only the last BindShortcuts call is kept: a later bind overwrites this and boundShortcuts.
    QString boundSession;
    QList<PortalShortcut> boundShortcuts;
    // Registered at every session path, so Close on any session reaches it.
    FakePortalSession sessionObject;

    // Emits Activated from the fake's own connection with a fixed timestamp and no options. The
    // session is a parameter so that a test can press one that is already closed.
    void press(const QString& session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, PortalGlobalShortcuts::kInterface,
                                                         QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234) << QVariantMap();
        m_bus.send(signal);
    }

    // Emits ShortcutsChanged for a session, as a desktop does when its user sets other keys.
    void changeKeys(const QString& session, const QList<PortalShortcut>& shortcuts) {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, PortalGlobalShortcuts::kInterface,
                                                         QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
        m_bus.send(signal);
    }

    // Echoes each asked shortcut's description and takes its trigger_description from triggers. An
    // id missing from triggers gets an empty string, which the client reports as no keys given
    // (stopAnswer in boundAndActivated).
    QList<PortalShortcut> given(const QList<PortalShortcut>& asked) const {
        QList<PortalShortcut> shortcuts;
        for (const PortalShortcut& shortcut : asked)
            shortcuts.append({shortcut.id,
                              {{QStringLiteral("description"), shortcut.properties.value("description")},
                               {QStringLiteral("trigger_description"), triggers.value(shortcut.id)}}});
        return shortcuts;
    }

public slots:
    // Registers the shared session object at the new path before replying, so a later Close on
    // that session has a receiver. The result map carries the same path as session_handle.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        const QString session =
            pathFor(message, QStringLiteral("session"), options.value("session_handle_token").toString());
        sessions.append(session);
        m_bus.registerObject(session, &sessionObject, QDBusConnection::ExportAllSlots);
        return respond(message, options, createResponse, {{QStringLiteral("session_handle"), session}});
    }

    // Spelled out in full: D-Bus finds the slot by its parameter types' registered names.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                  const QList<platform::PortalShortcut>& shortcuts, const QString&,
                                  const QVariantMap& options, const QDBusMessage& message) {
        // Records the call before answering, so a test can read it once the outcome has arrived.
        bindSignature = message.signature();
        boundSession = session.path();
        boundShortcuts = shortcuts;
        return respond(message, options, bindResponse,
                       {{QStringLiteral("shortcuts"), QVariant::fromValue(given(shortcuts))}});
    }

private:
    // Returns the request path built from handle_token at once and sends Response on it 10 ms
    // later from the event loop, after the method reply. Code 0 carries the results. Any other
    // code sends an empty map, as a refusal in the desktop's dialog does.
    QDBusObjectPath respond(const QDBusMessage& call, const QVariantMap& options, uint code,
                            const QVariantMap& results) {
        const QString request =
            pathFor(call, QStringLiteral("request"), options.value("handle_token").toString());
        QTimer::singleShot(10, this, [this, request, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << code << (code == 0 ? results : QVariantMap());
            m_bus.send(signal);
        });
        return QDBusObjectPath(request);
    }

    // A connection of its own, named "fake-portal", so the fake's signals come from a different
    // sender than the program's connection.
    QDBusConnection m_bus;
};

// A desktop portal on the bus while it lives; `withShortcuts` false: one without the interface.
class PortalOnBus {
public:
    // Connects to the test bus, exports either the fake or a bare Session object at the portal
    // path, then claims the service name. isRegistered is false if either step fails.
    // registerTypes runs before the fake, whose slots take PortalShortcut lists, is exported.
    explicit PortalOnBus(bool withShortcuts = true)
        : m_bus(QDBusConnection::connectToBus(g_sessionBus.address(), QStringLiteral("fake-portal")))
        , portal(m_bus) {
        PortalGlobalShortcuts::registerTypes();
        QObject* exported = withShortcuts ? static_cast<QObject*>(&portal) : &m_other;
        m_registered =
            m_bus.registerObject(kPortalPath, exported,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
            m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Gives up the service name first, so the next PortalOnBus or the machine's own portal can
    // take it. Then it drops the portal tree and each session path and closes the "fake-portal"
    // connection.
    ~PortalOnBus() {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
        for (const QString& session : std::as_const(portal.sessions))
            m_bus.unregisterObject(session);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool isRegistered() const { return m_registered; }

private:
    QDBusConnection m_bus;
    FakePortalSession m_other; // a portal object without global shortcuts
    bool m_registered = false;

public:
    // Declared after m_bus, so it is built from an already connected bus. Being last, it is also
    // destroyed first, before the connection it holds a copy of.
    FakeGlobalShortcutsPortal portal;
};

// Each test builds its own PortalOnBus, so the portal name is claimed and given up within that
// test.
class TestPortalShortcuts : public QObject {
    Q_OBJECT

    // Binds and waits for the outcome.
    static std::optional<GlobalShortcuts::Outcomes> bind(PortalGlobalShortcuts& shortcuts,
                                                         const QList<GlobalShortcuts::Binding>& bindings) {
        // The spy exists before bind, so an outcome emitted at once is caught as well as one that
        // follows the portal's Response. Without an outcome within 10 s the result is nullopt.
        QSignalSpy bound(&shortcuts, &GlobalShortcuts::bound);
        shortcuts.bind(bindings);
        if (!bound.wait(10000))
            return std::nullopt;
        return bound.first().first().value<GlobalShortcuts::Outcomes>();
    }

private slots:
    void initTestCase() { QVERIFY2(g_sessionBus.isRunning(), qPrintable(g_sessionBus.error())); }
    // Cleared before every test, so defaultBindings and each service start from the defaults.
    void init() { QSettings().clear(); }

    // The portal form: modifiers in upper case, Super written LOGO and placed after SHIFT, letters
    // in lower case, other keys by X keysym name. So Page Down becomes Next and '.' becomes
    // period.
    void triggersInTheFormThePortalTakes_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("letter") << QKeyCombination(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Z)
                                << "CTRL+ALT+SHIFT+z";
        QTest::newRow("space") << QKeyCombination(Qt::CTRL | Qt::ALT | Qt::Key_Space) << "CTRL+ALT+space";
        QTest::newRow("Super") << QKeyCombination(Qt::META | Qt::SHIFT | Qt::Key_F9) << "SHIFT+LOGO+F9";
        QTest::newRow("punctuation") << QKeyCombination(Qt::ALT | Qt::Key_Period) << "ALT+period";
        QTest::newRow("page key") << QKeyCombination(Qt::CTRL | Qt::Key_PageDown) << "CTRL+Next";
    }

    void triggersInTheFormThePortalTakes() {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, trigger);
        QCOMPARE(PortalGlobalShortcuts::preferredTrigger(keys), trigger);
    }

    // No fake is on the bus here, so the portal name has no owner and the result is unavailable,
    // not bound.
    void withoutAPortal() {
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
        shortcuts.bind(defaultBindings());
        QVERIFY(unavailable.wait(10000));
        QVERIFY2(unavailable.first().first().toString().startsWith(
                     QStringLiteral("this desktop has no portal to ask for them (")),
                 qPrintable(unavailable.first().first().toString()));
    }

    // The name is owned, but the object at the portal path lacks the GlobalShortcuts interface.
    // The client gives up before CreateSession, so no session is opened.
    void aPortalWithoutGlobalShortcuts() {
        PortalOnBus fake(false);
        QVERIFY(fake.isRegistered());
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
        shortcuts.bind(defaultBindings());
        QVERIFY(unavailable.wait(10000));
        QVERIFY2(unavailable.first().first().toString().startsWith(
                     QStringLiteral("the desktop portal does not offer them (")),
                 qPrintable(unavailable.first().first().toString()));
        QVERIFY(fake.portal.sessions.isEmpty());
    }

    // The shortcuts go to a session with their ids, descriptions and wished-for keys; the keys
    // the desktop gives them are reported, and its Activated runs them.
    void boundAndActivated() {
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());
        // stopAnswer has no entry, so it is the one binding the desktop gives no keys.
        fake.portal.triggers = {{"showHidePanel", "Ctrl+Alt+Shift+Z"},
                                {"holdResume", "Ctrl+Alt+Shift+Space"},
                                {"sendNow", "Ctrl+Alt+Shift+Return"},
                                {"screenshot", "Ctrl+Alt+Shift+S"}};
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        const auto outcomes = bind(shortcuts, defaultBindings());
        QVERIFY(outcomes);

        QCOMPARE(fake.portal.sessions.size(), 1);
        QCOMPARE(fake.portal.boundSession, fake.portal.sessions.first());
        // A session path, the shortcuts as an array of (id, properties), a parent-window string
        // and options.
        QCOMPARE(fake.portal.bindSignature, QStringLiteral("oa(sa{sv})sa{sv}"));
        QStringList asked;
        for (const PortalShortcut& shortcut : std::as_const(fake.portal.boundShortcuts))
            asked.append(shortcut.id + QLatin1Char(' ') +
                         shortcut.properties.value("description").toString() + QLatin1Char(' ') +
                         shortcut.properties.value("preferred_trigger").toString());
        // The wished-for keys go out in the portal form, while the desktop answers in its own
        // spelling.
        QCOMPARE(asked, (QStringList{"showHidePanel Show or hide the panel CTRL+ALT+SHIFT+z",
                                     "holdResume HOLD / RESUME CTRL+ALT+SHIFT+space",
                                     "sendNow Send Now CTRL+ALT+SHIFT+Return",
                                     "screenshot Take a screenshot CTRL+ALT+SHIFT+s",
                                     "stopAnswer Stop the answer CTRL+ALT+SHIFT+x"}));

        // One outcome per binding, including the one that got no keys.
        QCOMPARE(outcomes->size(), 5);
        QCOMPARE(outcomes->value("holdResume"),
                 (GlobalShortcuts::Outcome{true, QStringLiteral("Ctrl+Alt+Shift+Space"), QString()}));
        QCOMPARE(
            outcomes->value("stopAnswer"),
            (GlobalShortcuts::Outcome{false, QString(),
                                      QStringLiteral("The desktop gave it no keys; set them in its shortcut "
                                                     "settings")}));

        QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
        fake.portal.press(fake.portal.sessions.first(), QStringLiteral("sendNow"));
        QVERIFY(activated.wait(10000));
        QCOMPARE(activated.first().first().toString(), QStringLiteral("sendNow"));

        // The desktop's user sets other keys in its settings.
        QSignalSpy changed(&shortcuts, &GlobalShortcuts::bound);
        // Only stopAnswer's entry changes. The ShortcutsChanged list is rebuilt from the last
        // bound shortcuts, and the client reports it as a new bound signal.
        fake.portal.triggers.insert("stopAnswer", "Meta+X");
        fake.portal.changeKeys(fake.portal.sessions.first(), fake.portal.given(fake.portal.boundShortcuts));
        QVERIFY(changed.wait(10000));
        QCOMPARE(changed.first().first().value<GlobalShortcuts::Outcomes>().value("stopAnswer"),
                 (GlobalShortcuts::Outcome{true, QStringLiteral("Meta+X"), QString()}));
    }

    // Only the portal's own signals for the open session count: not another client's, not
    // those of a session closed since.
    void activatedOnlyByThePortalForTheOpenSession() {
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QVERIFY(bind(shortcuts, defaultBindings()));
        const QString first = fake.portal.sessions.first();
        QList<GlobalShortcuts::Binding> changed = defaultBindings();
        // Removing index 3 (screenshot) and moving holdResume to Meta+H gives a different set. The
        // old session is closed and a new one is opened.
        changed.removeAt(3);
        changed[1].keys = Qt::META | Qt::Key_H;
        QVERIFY(bind(shortcuts, changed));
        QCOMPARE(fake.portal.sessions.size(), 2);
        const QString second = fake.portal.sessions.last();
        // The old session was closed, the new one has the new set.
        QCOMPARE(fake.portal.sessionObject.closed, QStringList{first});
        QCOMPARE(fake.portal.boundSession, second);
        QCOMPARE(fake.portal.boundShortcuts.size(), 4);
        // Meta+H in the portal form.
        QCOMPARE(fake.portal.boundShortcuts.at(1).properties.value("preferred_trigger").toString(),
                 QStringLiteral("LOGO+h"));

        QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
        // A second connection is a different sender on the bus. Its Activated names the open
        // session and the portal path, and must still be ignored.
        QDBusConnection impostor =
            QDBusConnection::connectToBus(g_sessionBus.address(), QStringLiteral("impostor"));
        QDBusMessage forged = QDBusMessage::createSignal(kPortalPath, PortalGlobalShortcuts::kInterface,
                                                         QStringLiteral("Activated"));
        forged << QVariant::fromValue(QDBusObjectPath(second)) << QStringLiteral("screenshot")
               << qulonglong(1) << QVariantMap();
        impostor.send(forged);
        // A round trip to the bus: the forged signal is on its way to us before the next ones.
        impostor.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        // One press for the closed first session and one for the open second session; only the
        // second may count.
        fake.portal.press(first, QStringLiteral("stopAnswer"));
        fake.portal.press(second, QStringLiteral("holdResume"));
        QVERIFY(activated.wait(10000));
        // After the awaited signal, one more pass of the event loop lets any other Activated
        // already delivered reach the spy before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("holdResume"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }

    void turnedDownInTheDesktopsDialog() {
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());
        // Response code 1 for BindShortcuts: the session opens, but every binding is refused with
        // the same problem.
        fake.portal.bindResponse = 1;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        const auto outcomes = bind(shortcuts, defaultBindings());
        QVERIFY(outcomes);
        QCOMPARE(outcomes->size(), 5);
        for (const GlobalShortcuts::Outcome& outcome : *outcomes)
            QCOMPARE(outcome, (GlobalShortcuts::Outcome{
                                  false, QString(), QStringLiteral("Turned down in the desktop's dialog")}));
    }

    void noBindingsCloseTheSession() {
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QVERIFY(bind(shortcuts, defaultBindings()));
        // An empty set opens no new session and yields an empty outcome. The session already open
        // is closed, which QTRY_COMPARE waits for.
        const auto outcomes = bind(shortcuts, {});
        QVERIFY(outcomes && outcomes->isEmpty());
        QCOMPARE(fake.portal.sessions.size(), 1);
        QTRY_COMPARE(fake.portal.sessionObject.closed, fake.portal.sessions);
    }

    // Through the service: the settings show the keys the desktop chose, or why there are none.
    void theSettingsShowWhatTheDesktopDid() {
        // Outlives both blocks, so the second service writes into settings the first one filled.
        ShortcutSettings settings;
        {
            PortalOnBus fake;
            QVERIFY(fake.isRegistered());
            fake.portal.triggers = {{"holdResume", "Ctrl+Alt+Shift+Space"}};
            zaz::test::LogCapture log;
            GlobalShortcutService service(
                &settings, std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus()));
            service.start();
            // QTRY, because the statuses are set only after the portal's Response. The second
            // field is false for keys the desktop set and true for a shortcut without keys.
            QTRY_COMPARE(settings.status(ShortcutAction::HoldResume),
                         (ShortcutStatus{QStringLiteral("The desktop set Ctrl+Alt+Shift+Space"), false}));
            QCOMPARE(
                settings.status(ShortcutAction::SendNow),
                (ShortcutStatus{
                    QStringLiteral("The desktop gave it no keys; set them in its shortcut settings"), true}));
            // Only holdResume got keys from the desktop, hence 1 of 5.
            QVERIFY(log.contains(QStringLiteral("⌨️ Global shortcuts: 1 of 5 working")));
            QVERIFY(
                log.contains(QStringLiteral("❌ Global shortcut Ctrl+Alt+Shift+Return (Send Now): The desktop "
                                            "gave it no keys; set them in its shortcut settings")));

            QSignalSpy triggered(&service, &GlobalShortcutService::triggered);
            // sessions.last() is the session this service opened.
            fake.portal.press(fake.portal.sessions.last(), QStringLiteral("holdResume"));
            QVERIFY(triggered.wait(10000));
            QCOMPARE(triggered.first().first().value<ShortcutAction>(), ShortcutAction::HoldResume);
        }
        {
            // The first PortalOnBus gave up the name at the end of its block, so this one can
            // claim it.
            PortalOnBus withoutShortcuts(false);
            QVERIFY(withoutShortcuts.isRegistered());
            zaz::test::LogCapture log;
            GlobalShortcutService service(
                &settings, std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus()));
            service.start();
            QTRY_VERIFY(!settings.unavailableReason().isEmpty());
            QVERIFY(settings.unavailableReason().startsWith(
                QStringLiteral("the desktop portal does not offer them")));
            // Exactly one log line: the warning followed by the reason the settings hold.
            QCOMPARE(log.lines(), QStringList{QStringLiteral("⚠️ Global shortcuts do not work here: ") +
                                              settings.unavailableReason()});
        }
    }

    // Last: the machine's own portal stays on the bus once started. Its back-ends here (GTK,
    // wlroots) have no global shortcuts, which the program must say rather than wait for keys.
    void theDesktopPortalOfThisMachine() {
        zaz::test::EnvironmentOverride environment;
        environment.set("XDG_CURRENT_DESKTOP", "sway");
        QVERIFY2(g_sessionBus.enableService(QStringLiteral("org.freedesktop.portal.Desktop")),
                 qPrintable(g_sessionBus.error()));
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), kPortalPath,
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        // A long timeout, because this call may be the one that starts the portal.
        const QDBusMessage description = QDBusConnection::sessionBus().call(introspect, QDBus::Block, 60000);
        QVERIFY2(description.type() == QDBusMessage::ReplyMessage, qPrintable(description.errorMessage()));
        // If the installed portal lists the GlobalShortcuts interface, the unavailable case cannot
        // happen here, so the test is skipped.
        if (description.arguments().first().toString().contains(PortalGlobalShortcuts::kInterface))
            QSKIP("a desktop portal back-end with global shortcuts is installed here");

        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus());
        QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
        shortcuts.bind(defaultBindings());
        // 30 s rather than the fakes' 10 s, because the machine's real portal is the one
        // answering.
        QVERIFY(unavailable.wait(30000));
        QVERIFY2(unavailable.first().first().toString().startsWith(
                     QStringLiteral("the desktop portal does not offer them (")),
                 qPrintable(unavailable.first().first().toString()));
    }
};

ZAZ_TEST_MAIN(TestPortalShortcuts)
#include "TestPortalShortcuts.moc"
