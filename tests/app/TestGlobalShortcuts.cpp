#include "app/GlobalShortcutService.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/PortalGlobalShortcuts.h"
#include "app/platform/X11GlobalShortcuts.h"
#include "app/platform/X11KeyRepeat.h"
#include "context/ShortcutListModel.h"
#include "context/ShortcutSettings.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"
#include "tests/support/X11Client.h"
#include "tests/support/XvfbFixture.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using platform::GlobalShortcuts;
using zaz::test::X11Client;

namespace {

// Started before main() creates the application; it is the whole X11 session of the test.
zaz::test::XvfbFixture g_xserver(QSize(1280, 800));

// Presses keys as a person at the keyboard does, into whichever window has the focus.
bool press(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

constexpr quint32 kKeysymS = 's';
constexpr quint32 kKeysymSpace = ' ';
constexpr quint16 kCtrlAltShift = zaz::test::kX11Control | zaz::test::kX11Alt | zaz::test::kX11Shift;

// What the program binds before the user changes anything (the settings here are a fresh home's).
QList<GlobalShortcuts::Binding> defaultBindings() {
    return GlobalShortcutService::bindingsOf(ShortcutSettings());
}

} // namespace

// Global shortcuts through the X server: pressed with xdotool while another program's window
// has the keyboard focus, as during a video call.
class TestGlobalShortcuts : public QObject {
    Q_OBJECT

    std::unique_ptr<X11Client> m_call;

    // The program's shortcuts on a connection of their own; the bindings' outcome comes at once.
    std::unique_ptr<platform::X11GlobalShortcuts> bound(const QList<GlobalShortcuts::Binding>& bindings,
                                                        GlobalShortcuts::Outcomes* outcomes = nullptr) {
        auto shortcuts = std::make_unique<platform::X11GlobalShortcuts>(g_xserver.display().toLocal8Bit());
        QSignalSpy spy(shortcuts.get(), &GlobalShortcuts::bound);
        shortcuts->bind(bindings);
        if (spy.count() != 1)
            return nullptr;
        if (outcomes)
            *outcomes = spy.first().first().value<GlobalShortcuts::Outcomes>();
        return shortcuts;
    }

private slots:
    void initTestCase() {
        QVERIFY2(g_xserver.isRunning(), qPrintable(g_xserver.error()));
        m_call = std::make_unique<X11Client>();
        QVERIFY(m_call->showFocusedWindow());
    }

    void init() {
        QSettings().clear();
        QVERIFY(m_call->showFocusedWindow());
    }

    void cleanup() { m_call->ungrabAllKeys(); }

    void pressedWhileAnotherWindowHasTheFocus_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("id");
        QTest::newRow("show or hide") << "ctrl+alt+shift+z"
                                      << "showHidePanel";
        QTest::newRow("HOLD") << "ctrl+alt+shift+space"
                              << "holdResume";
        QTest::newRow("Send Now") << "ctrl+alt+shift+Return"
                                  << "sendNow";
        QTest::newRow("screenshot") << "ctrl+alt+shift+s"
                                    << "screenshot";
        QTest::newRow("Stop") << "ctrl+alt+shift+x"
                              << "stopAnswer";
        QTest::newRow("with Super") << "super+shift+F9"
                                    << "super";
        QTest::newRow("Alt and punctuation") << "alt+period"
                                             << "period";
    }

    void pressedWhileAnotherWindowHasTheFocus() {
        QFETCH(QString, keys);
        QFETCH(QString, id);
        QList<GlobalShortcuts::Binding> bindings = defaultBindings();
        bindings.append({QStringLiteral("super"), QString(), Qt::META | Qt::SHIFT | Qt::Key_F9});
        bindings.append({QStringLiteral("period"), QString(), Qt::ALT | Qt::Key_Period});
        GlobalShortcuts::Outcomes outcomes;
        const auto shortcuts = bound(bindings, &outcomes);
        QVERIFY(shortcuts);
        QCOMPARE(outcomes.size(), bindings.size());
        for (const GlobalShortcuts::Outcome& outcome : std::as_const(outcomes))
            QVERIFY2(outcome.active && outcome.problem.isEmpty(), qPrintable(outcome.problem));

        QSignalSpy activated(shortcuts.get(), &GlobalShortcuts::activated);
        QVERIFY(press(keys));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toString(), id);
        // The call keeps the keyboard.
        QVERIFY(m_call->hasFocus());
        // The same key with other modifiers is not the shortcut: the next press counts once more.
        QVERIFY(press(QStringLiteral("ctrl+alt+z")));
        QVERIFY(press(keys));
        QTRY_COMPARE(activated.count(), 2);
        QCOMPARE(activated.last().first().toString(), id);
    }

    // Caps Lock and Num Lock are part of the X server's modifier state; a shortcut works with
    // either on.
    void pressedWithTheLocksOn_data() {
        QTest::addColumn<QString>("lock");
        QTest::newRow("Caps Lock") << "Caps_Lock";
        QTest::newRow("Num Lock") << "Num_Lock";
        QTest::newRow("both") << "Caps_Lock Num_Lock";
    }

    void pressedWithTheLocksOn() {
        QFETCH(QString, lock);
        const auto shortcuts = bound(defaultBindings());
        QVERIFY(shortcuts);
        QSignalSpy activated(shortcuts.get(), &GlobalShortcuts::activated);
        const QStringList locks = lock.split(QLatin1Char(' '));
        for (const QString& key : locks)
            QVERIFY(press(key));
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+x")));
        for (const QString& key : locks)
            QVERIFY(press(key)); // back off
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("stopAnswer"));
    }

    // Keys another program grabbed first are reported, not silently lost; the others work.
    void keysAnotherProgramHolds() {
        X11Client other;
        QVERIFY(other.grabKey(kKeysymS, kCtrlAltShift));
        GlobalShortcuts::Outcomes outcomes;
        const auto shortcuts = bound(defaultBindings(), &outcomes);
        QVERIFY(shortcuts);
        QCOMPARE(
            outcomes.value(QStringLiteral("screenshot")),
            (GlobalShortcuts::Outcome{false, QString(), QStringLiteral("Another program holds these keys")}));
        QVERIFY(outcomes.value(QStringLiteral("holdResume")).active);

        QSignalSpy activated(shortcuts.get(), &GlobalShortcuts::activated);
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+space")));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("holdResume"));

        // Once the other program lets go, binding again takes the keys.
        other.ungrabAllKeys();
        QSignalSpy rebound(shortcuts.get(), &GlobalShortcuts::bound);
        shortcuts->bind(defaultBindings());
        QCOMPARE(rebound.count(), 1);
        QVERIFY(rebound.first()
                    .first()
                    .value<GlobalShortcuts::Outcomes>()
                    .value(QStringLiteral("screenshot"))
                    .active);
        QVERIFY(!other.grabKey(kKeysymS, kCtrlAltShift));
    }

    // The program lets go of what it no longer binds, and of everything when it ends.
    void keysAreLetGo() {
        X11Client other;
        auto shortcuts = bound(defaultBindings());
        QVERIFY(shortcuts);
        QVERIFY(!other.grabKey(kKeysymSpace, kCtrlAltShift));
        QList<GlobalShortcuts::Binding> fewer = defaultBindings();
        fewer.removeAt(1);
        shortcuts->bind(fewer);
        QVERIFY(other.grabKey(kKeysymSpace, kCtrlAltShift));
        QVERIFY(!other.grabKey(kKeysymS, kCtrlAltShift));
        shortcuts.reset();
        QVERIFY(other.grabKey(kKeysymS, kCtrlAltShift));
    }

    // Held down, a key repeats as releases and presses of one moment each; only the first press
    // runs the shortcut.
    void aKeyHeldDownRunsOnce() {
        platform::X11KeyRepeat keys;
        constexpr xcb_keycode_t kX = 53;
        constexpr xcb_keycode_t kS = 39;
        QVERIFY(!keys.isRepeat(kX, 1000));
        keys.released(kX, 1500);
        QVERIFY(keys.isRepeat(kX, 1500));  // auto-repeat
        QVERIFY(!keys.isRepeat(kS, 1500)); // another key pressed just then
        keys.released(kX, 1540);
        QVERIFY(!keys.isRepeat(kX, 1500));
        QVERIFY(keys.isRepeat(kX, 1540));
        QVERIFY(!keys.isRepeat(kX, 2200)); // let go and pressed again
    }

    void withoutAnXServer() {
        platform::X11GlobalShortcuts shortcuts(":97");
        QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
        shortcuts.bind(defaultBindings());
        QCOMPARE(unavailable.count(), 1);
        QCOMPARE(unavailable.first().first().toString(),
                 QStringLiteral("no X server to take keys from (:97)"));
    }

    // ---- the service between the settings and the X server ------------------------------

    // Problems show in the settings and the log; changes in the settings take effect at once.
    void settingsDriveTheGrabs() {
        X11Client other;
        QVERIFY(other.grabKey(kKeysymS, kCtrlAltShift));
        ShortcutSettings settings;
        zaz::test::LogCapture log;
        GlobalShortcutService service(
            &settings, std::make_unique<platform::X11GlobalShortcuts>(g_xserver.display().toLocal8Bit()));
        QSignalSpy triggered(&service, &GlobalShortcutService::triggered);
        service.start();
        QCOMPARE(settings.status(ShortcutAction::Screenshot),
                 (ShortcutStatus{QStringLiteral("Another program holds these keys"), true}));
        QCOMPARE(settings.status(ShortcutAction::HoldResume), ShortcutStatus{});
        QCOMPARE(settings.unavailableReason(), QString());
        QCOMPARE(
            log.lines(),
            (QStringList{
                "❌ Global shortcut Ctrl+Alt+Shift+S (Take a screenshot): Another program holds these keys",
                "⌨️ Global shortcuts: 4 of 5 working"}));

        // New keys for HOLD, recorded in the settings: the old ones are free, the new ones work.
        ShortcutListModel model;
        model.setSettings(&settings);
        model.startRecording(1);
        QVERIFY(model.keyPressed(Qt::Key_H, (Qt::MetaModifier | Qt::ShiftModifier).toInt()));
        QVERIFY(other.grabKey(kKeysymSpace, kCtrlAltShift));
        QVERIFY(press(QStringLiteral("super+shift+h")));
        QTRY_COMPARE(triggered.count(), 1);
        QCOMPARE(triggered.first().first().value<ShortcutAction>(), ShortcutAction::HoldResume);
        QVERIFY(log.contains(QStringLiteral("⌨️ Global shortcut: HOLD / RESUME")));

        // Removed: its keys are free for others.
        model.remove(1);
        QVERIFY(other.grabKey('h', zaz::test::kX11Super | zaz::test::kX11Shift));
        // The screenshot's problem went away with the other program's grab; binding again says so.
        other.ungrabAllKeys();
        model.restoreDefaults();
        QCOMPARE(settings.status(ShortcutAction::Screenshot), ShortcutStatus{});
        QVERIFY(log.contains(QStringLiteral("⌨️ Global shortcuts: 5 of 5 working")));
    }

    // While the settings record new keys, pressing the current ones must reach the settings.
    void recordingLetsGoOfEveryKey() {
        X11Client other;
        ShortcutSettings settings;
        GlobalShortcutService service(
            &settings, std::make_unique<platform::X11GlobalShortcuts>(g_xserver.display().toLocal8Bit()));
        service.start();
        QVERIFY(!other.grabKey(kKeysymS, kCtrlAltShift));
        {
            ShortcutListModel model;
            model.setSettings(&settings);
            zaz::test::LogCapture log;
            model.startRecording(0);
            QVERIFY(other.grabKey(kKeysymS, kCtrlAltShift));
            QVERIFY(other.grabKey(kKeysymSpace, kCtrlAltShift));
            // Standing aside is not news for the log or the settings.
            QVERIFY(log.lines().isEmpty());
            QCOMPARE(settings.status(ShortcutAction::Screenshot), ShortcutStatus{});
            other.ungrabAllKeys();
        }
        // The settings closed mid-recording: the shortcuts are back.
        QVERIFY(!other.grabKey(kKeysymS, kCtrlAltShift));
    }

    // ---- which way to the shortcuts each session has --------------------------------------

    void chosenByTheSession_data() {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QString>("platformName");
        QTest::addColumn<QString>("kind");
        QTest::newRow("X11") << QByteArray("x11") << "xcb"
                             << "X11";
        QTest::newRow("XWayland") << QByteArray("wayland") << "xcb"
                                  << "portal";
        QTest::newRow("Wayland") << QByteArray("wayland") << "wayland"
                                 << "portal";
        QTest::newRow("offscreen") << QByteArray("x11") << "offscreen"
                                   << "none";
    }

    void chosenByTheSession() {
        QFETCH(QByteArray, sessionType);
        QFETCH(QString, platformName);
        QFETCH(QString, kind);
        zaz::test::EnvironmentOverride environment;
        environment.set("XDG_SESSION_TYPE", sessionType);
        const std::unique_ptr<GlobalShortcuts> shortcuts = platform::createGlobalShortcuts(platformName);
        QCOMPARE(qobject_cast<platform::X11GlobalShortcuts*>(shortcuts.get()) != nullptr, kind == "X11");
        QCOMPARE(qobject_cast<platform::PortalGlobalShortcuts*>(shortcuts.get()) != nullptr,
                 kind == "portal");
        if (kind == "none") {
            QSignalSpy unavailable(shortcuts.get(), &GlobalShortcuts::unavailable);
            shortcuts->bind(defaultBindings());
            QCOMPARE(unavailable.count(), 1);
            QCOMPARE(
                unavailable.first().first().toString(),
                QStringLiteral("the windows are shown through \"offscreen\", which has no global shortcuts"));
        }
    }
};

ZAZ_TEST_MAIN(TestGlobalShortcuts)
#include "TestGlobalShortcuts.moc"
