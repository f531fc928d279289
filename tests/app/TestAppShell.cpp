/*
 * Tests the application shell: how the rendering backend is chosen from an environment value and a
 * setting, where panels are placed on a screen, and what AppDelegate does on launch against a
 * scripted HTTP server. The launch tests check that every service exists, the overlay panel's
 * flags and position, minimizing to a single reused logo panel, the login form's minimize signal,
 * and the loading screen shown while a stored token is checked with /auth/me. init clears
 * QSettings and starts a new server before each test, and cleanup destroys it. The helpers read
 * the QML root's screen property and the item held by its loader named screenLoader.
 */
#include "app/AppDelegate.h"
#include "app/MinimizedLogoPanel.h"
#include "app/OverlayPanel.h"
#include "app/PanelPlacement.h"
#include "app/RenderingBackend.h"
#include "backend/KeychainHelper.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QGuiApplication>
#include <QObject>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// Links the statically built QML plugins into the test binary so the panels' QML types can be
// resolved.
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_AppPlugin)

using zaz::test::LogCapture;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;

class TestAppShell : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;

    static QString screenOf(const AppDelegate& delegate) {
        // Name of the screen the overlay's QML root reports, such as login, loading or main.
        return delegate.overlayPanel()->rootObject()->property("screen").toString();
    }

    // Item loaded by screenLoader, or null when the loader is not found or has nothing loaded.
    static QQuickItem* shownScreen(const AppDelegate& delegate) {
        auto* loader =
            delegate.overlayPanel()->rootObject()->findChild<QQuickItem*>(QStringLiteral("screenLoader"));
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }

    // Counts matching lines where a message must appear exactly once or not at all, which contains
    // cannot tell.
    static int linesContaining(const LogCapture& log, const QString& text) {
        int count = 0;
        for (const QString& line : log.lines())
            count += line.contains(text) ? 1 : 0;
        return count;
    }

private slots:
    void init() {
        // Settings are wiped so a value stored by one test cannot steer the next.
        QSettings().clear();
        m_server = std::make_unique<ScriptedHttpServer>();
        // Fails the test if the scripted server cannot start listening.
        QVERIFY(m_server->listen());
    }

    void cleanup() { m_server.reset(); }

    // The setting is trimmed and case-insensitive, and anything unknown falls back to software.
    // Any non-empty environment value wins, and choose then returns Unknown whatever the setting
    // says.
    void renderingBackendChoice_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("api");
        QTest::newRow("nothing set: software") << ""
                                               << "" << int(QSGRendererInterface::Software);
        QTest::newRow("setting opengl") << ""
                                        << "opengl" << int(QSGRendererInterface::OpenGL);
        QTest::newRow("setting in other case") << ""
                                               << " OpenGL " << int(QSGRendererInterface::OpenGL);
        QTest::newRow("setting software") << ""
                                          << "software" << int(QSGRendererInterface::Software);
        QTest::newRow("unknown setting: software") << ""
                                                   << "vulkan" << int(QSGRendererInterface::Software);
        QTest::newRow("environment wins") << "rhi"
                                          << "software" << int(QSGRendererInterface::Unknown);
        QTest::newRow("environment software") << "software"
                                              << "opengl" << int(QSGRendererInterface::Unknown);
    }

    void renderingBackendChoice() {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(int, api);
        QCOMPARE(int(RenderingBackend::choose(environment, setting)), api);
    }

    // Panels are centred horizontally in the available area, with their top at the area's top plus
    // the offset. Example: (1280 - 450) / 2 = 415; on the second screen 1920 + (1280 - 32) / 2 =
    // 2544. An empty rect has width 0, so its x is -225 for the panel and -16 for the logo.
    void placement_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("topOffset");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("main panel") << QRect(0, 0, 1280, 800) << QSize(450, 650) << 0
                                    << QRect(415, 0, 450, 650);
        QTest::newRow("below a top bar")
            << QRect(0, 28, 1920, 1052) << QSize(450, 650) << 0 << QRect(735, 28, 450, 650);
        QTest::newRow("second screen")
            << QRect(1920, 0, 1280, 1024) << QSize(32, 32) << 10 << QRect(2544, 10, 32, 32);
        QTest::newRow("no screen") << QRect() << QSize(450, 650) << 0 << QRect(-225, 0, 450, 650);
        QTest::newRow("logo without screen") << QRect() << QSize(32, 32) << 10 << QRect(-16, 10, 32, 32);
    }

    void placement() {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(int, topOffset);
        QFETCH(QRect, expected);
        QCOMPARE(panelGeometry(size, topOffset, available), expected);
    }

    void launchCreatesTheServicesAndTheFloatingPanel() {
        LogCapture log;
        AppDelegate delegate(m_server->baseUrl());
        delegate.launch();
        const AppServices& services = delegate.services();
        // All seven services must be created by launch.
        QVERIFY(services.client && services.authManager && services.aiChat && services.transcriber &&
                services.audioCapture && services.context && services.classifier);

        OverlayPanel* panel = delegate.overlayPanel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->size(), QSize(450, 650));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The overlay opens at the primary screen's placement with no top offset.
        QCOMPARE(panel->position(), panelGeometry(QSize(450, 650), 0, available).topLeft());
        const Qt::WindowFlags flags = panel->flags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(panel->color(), QColor(Qt::transparent));
        // Turned off so hiding the overlay for the logo does not quit the application.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        QVERIFY(log.contains(QStringLiteral("Overlay created with audio visualization and context")));
        QVERIFY(log.contains(QStringLiteral("✅ ZazizeRU launched")));
        // Expected exactly once in this launch's log.
        QCOMPARE(linesContaining(log, QStringLiteral("Screen-capture exclusion is not available")), 1);
    }

    void minimizeTwiceMakesOneLogoAndRestoreReusesIt() {
        LogCapture log;
        AppDelegate delegate(m_server->baseUrl());
        delegate.launch();
        // No logo panel exists until the first minimize.
        QVERIFY(!delegate.minimizedLogoPanel());

        delegate.showMinimizedLogo();
        MinimizedLogoPanel* logo = delegate.minimizedLogoPanel();
        QVERIFY(logo);
        // A second minimize reuses the existing logo, which the single creation line below
        // confirms.
        delegate.showMinimizedLogo();
        QCOMPARE(delegate.minimizedLogoPanel(), logo);
        QCOMPARE(linesContaining(log, QStringLiteral("🔽 Minimized logo panel created")), 1);
        QVERIFY(!delegate.overlayPanel()->isVisible());
        QVERIFY(logo->isVisible());
        QCOMPARE(logo->size(), QSize(32, 32));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The logo sits at the same centred placement, 10 pixels below the top of the available
        // area.
        const QPoint logoPlace = panelGeometry(QSize(32, 32), 10, available).topLeft();
        QCOMPARE(logo->position(), logoPlace);

        // Restoring hides the logo and shows the overlay, but keeps the logo panel for the next
        // minimize.
        logo->restoreMain();
        QVERIFY(log.contains(QStringLiteral("🔼 Restoring main panel from minimized logo")));
        QVERIFY(!logo->isVisible());
        QVERIFY(delegate.overlayPanel()->isVisible());

        delegate.showMinimizedLogo();
        QCOMPARE(delegate.minimizedLogoPanel(), logo);
        QVERIFY(logo->isVisible());
        QCOMPARE(logo->position(), logoPlace);
        QCOMPARE(linesContaining(log, QStringLiteral("Screen-capture exclusion is not available")), 0);
    }

    void minimizeButtonOfTheLoginFormShowsTheLogo() {
        AppDelegate delegate(m_server->baseUrl());
        delegate.launch();
        // Waits for the root to reach the login screen before its view is looked up.
        QTRY_COMPARE(screenOf(delegate), QStringLiteral("login"));
        QQuickItem* login = shownScreen(delegate);
        QVERIFY(login);
        QCOMPARE(login->objectName(), QStringLiteral("loginView"));
        // Emits the login view's minimizeRequested signal as its button would.
        QMetaObject::invokeMethod(login, "minimizeRequested");
        QVERIFY(delegate.minimizedLogoPanel());
        QVERIFY(delegate.minimizedLogoPanel()->isVisible());
        QVERIFY(!delegate.overlayPanel()->isVisible());
    }

    void loadingShowsUntilTheRestoreEnds() {
        // A stored token makes launch try to restore the session through /auth/me.
        zaz::test::awaitTask(KeychainHelper::saveJWT(QStringLiteral("stored-token")));
        // The reply is streamed in two parts with the second delayed, which keeps the restore
        // pending long enough to see the loading screen.
        m_server->script(
            QStringLiteral("/auth/me"),
            ScriptedReply::stream({{R"({"email":"ann@example.com",)", 0}, {R"("username":"ann"})", 400}}));
        AppDelegate delegate(m_server->baseUrl());
        delegate.launch();
        // Checked right after launch, while the restore is still pending.
        QCOMPARE(screenOf(delegate), QStringLiteral("loading"));
        QCOMPARE(shownScreen(delegate)->objectName(), QStringLiteral("loadingView"));
        // The screen switches to main once the whole /auth/me reply has arrived.
        QTRY_COMPARE(screenOf(delegate), QStringLiteral("main"));
        QCOMPARE(shownScreen(delegate)->objectName(), QStringLiteral("mainView"));
    }

    void failedRestoreLandsOnTheLoginForm() {
        zaz::test::awaitTask(KeychainHelper::saveJWT(QStringLiteral("stored-token")));
        // A 500 reply from /auth/me makes the restore fail.
        m_server->script(QStringLiteral("/auth/me"), ScriptedReply::json(500, R"({"detail":"boom"})"));
        AppDelegate delegate(m_server->baseUrl());
        delegate.launch();
        QCOMPARE(screenOf(delegate), QStringLiteral("loading"));
        // A failed restore lands on the login screen.
        QTRY_COMPARE(screenOf(delegate), QStringLiteral("login"));
        QCOMPARE(shownScreen(delegate)->objectName(), QStringLiteral("loginView"));
    }
};

// GUI variant of the test main, since the test opens real windows.
ZAZ_TEST_GUI_MAIN(TestAppShell)
#include "TestAppShell.moc"
