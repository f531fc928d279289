/*
 * Drives the real LoginView QML component against a scripted local HTTP server and checks what the
 * view shows and which requests it sends. init builds the server, an API client and an
 * AuthManager, then creates the view with those two objects as initial properties inside a shown
 * window. cleanup tears everything down again, so each test slot starts from a fresh view, empty
 * settings and zeroed server request counts. Tests find items by objectName through named(). They
 * drive the view either through its LoginFormModel or through real mouse and key events sent to
 * the window.
 */
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/BackendConnection.h"
#include "backend/LoginFormModel.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// Links the statically built backend QML plugin in, so the inline `import ZazizeRU.Backend` in
// init resolves without searching for a plugin on disk.
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)

using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;

// The login view's own behaviour: what it shows per mode, Return in a field, the header buttons.
class TestLoginView : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<BackendAPIClient> m_client;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Not owned here: init makes the window its QObject parent, so resetting m_window deletes the
    // view.
    QQuickItem* m_view = nullptr;

    // Null when the view's "form" property holds no LoginFormModel; init checks this once so the
    // tests can dereference it freely.
    LoginFormModel* form() const { return m_view->property("form").value<LoginFormModel*>(); }
    // Searches all QObject descendants by objectName; items made later by a Loader are found only
    // once loaded, hence the QTRY_VERIFY(named(...)) before such items are used.
    QQuickItem* named(const QString& name) const { return m_view->findChild<QQuickItem*>(name); }
    QString textOf(const QString& name) const { return named(name)->property("text").toString(); }

    void clickOn(const QString& name) {
        QQuickItem* item = named(name);
        // The view sits at the origin of the window's content item, so scene coordinates are also
        // the window coordinates that QTest expects.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    void pressReturnIn(const QString& field) {
        QQuickItem* item = named(field);
        // The key event goes to the window and reaches whichever item has focus, so the field must
        // take focus first.
        item->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Return);
    }

private slots:
    void init() {
        // Wipes settings such as saved logins or addresses that an earlier test or run left
        // behind, since the view and AuthManager read them on start.
        QSettings().clear();
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
        m_auth = std::make_unique<AuthManager>(m_client.get());
        // AuthManager begins loading as soon as it is built; waiting here means the view is
        // created against a settled auth state.
        QTRY_VERIFY(!m_auth->isLoading());

        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        // The URL only names the inline source for error messages and relative imports; the fixed
        // size matches the window made below.
        component.setData("import ZazizeRU.Backend\nLoginView { width: 450; height: 650 }",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // Initial properties are set before the component completes, so the view's bindings see
        // authManager and client from the start rather than null.
        QObject* created = component.createWithInitialProperties(
            {{QStringLiteral("authManager"), QVariant::fromValue(m_auth.get())},
             {QStringLiteral("client"), QVariant::fromValue(m_client.get())}});
        QVERIFY2(created, qPrintable(component.errorString()));
        m_view = qobject_cast<QQuickItem*>(created);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(450, 650);
        // setParent gives ownership to the window; setParentItem makes the view draw inside it.
        // Both are needed.
        m_view->setParent(m_window.get());
        m_view->setParentItem(m_window->contentItem());
        m_window->show();
        // Until the window is exposed, items have no real geometry, and clicks in clickOn would
        // miss.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(form());
    }

    void cleanup() {
        // Reverse order of creation: the window (and with it the view) goes before the engine, and
        // AuthManager goes before the client it points at.
        m_window.reset();
        m_engine.reset();
        m_auth.reset();
        m_client.reset();
        m_server.reset();
        m_view = nullptr;
    }

    // Only showing the form, with no user input, must send exactly one health request.
    void shownFormWakesTheBackend() { QTRY_COMPARE(m_server->count(QStringLiteral("/health")), 1); }

    void textsFollowTheMode() {
        QCOMPARE(textOf(QStringLiteral("submitLabel")), QStringLiteral("Log In"));
        QCOMPARE(textOf(QStringLiteral("modeSwitchLink")), QStringLiteral("Don't have an account? Sign Up"));
        QCOMPARE(textOf(QStringLiteral("forgotPasswordLink")), QStringLiteral("Forgot password?"));
        QVERIFY(named(QStringLiteral("forgotPasswordLink"))->isVisible());
        QVERIFY(!named(QStringLiteral("usernameField"))->isVisible());
        QVERIFY(!named(QStringLiteral("confirmPasswordField"))->isVisible());

        // Flips from the initial log-in mode to sign-up; the checks after it prove the texts and
        // field visibility follow the mode without any event-loop wait.
        form()->toggleMode();
        QCOMPARE(textOf(QStringLiteral("submitLabel")), QStringLiteral("Create Account"));
        QCOMPARE(textOf(QStringLiteral("modeSwitchLink")), QStringLiteral("Already have an account? Log In"));
        QVERIFY(!named(QStringLiteral("forgotPasswordLink"))->isVisible());
        QVERIFY(named(QStringLiteral("usernameField"))->isVisible());
        QCOMPARE(named(QStringLiteral("usernameField"))->property("placeholderText").toString(),
                 QStringLiteral("Username (unique, permanent)"));
        QVERIFY(named(QStringLiteral("confirmPasswordField"))->isVisible());
    }

    void returnSubmitsOnlyAValidForm() {
        // The stalled reply keeps the login request open, so the loading state stays visible for
        // the checks below.
        m_server->script(QStringLiteral("/auth/login"), ScriptedReply::stall());
        form()->setEmail(QStringLiteral("ann@example.com"));
        pressReturnIn(QStringLiteral("emailField"));
        // Gives a wrongly accepted Return time to reach the server; a count of 0 then shows that
        // Return with no password sends nothing.
        QTest::qWait(50);
        QCOMPARE(m_server->count(QStringLiteral("/auth/login")), 0);
        QVERIFY(!form()->isLoading());
        QVERIFY(!named(QStringLiteral("submitButton"))->isEnabled());

        form()->setPassword(QStringLiteral("secret1"));
        QVERIFY(named(QStringLiteral("submitButton"))->isEnabled());
        pressReturnIn(QStringLiteral("passwordField"));
        // Loading is checked with no wait, so it must be set in the same call that handles Return,
        // before any reply.
        QVERIFY(form()->isLoading());
        QCOMPARE(textOf(QStringLiteral("submitLabel")), QStringLiteral("Connecting..."));
        QVERIFY(!named(QStringLiteral("submitButton"))->isEnabled());
        QTRY_COMPARE(m_server->count(QStringLiteral("/auth/login")), 1);
    }

    void messagesAndResetLinkAreShown() {
        m_server->script(QStringLiteral("/auth/forgot-password"), ScriptedReply::stall());
        // A domain without a dot is rejected by the form's own check and shown at once in
        // errorText.
        form()->setEmail(QStringLiteral("ann@example"));
        form()->requestPasswordReset();
        QVERIFY(named(QStringLiteral("errorText"))->isVisible());
        QCOMPARE(textOf(QStringLiteral("errorText")), QStringLiteral("Enter a valid email address"));

        form()->setEmail(QStringLiteral("ann@example.com"));
        // The stalled forgot-password reply keeps the link in its disabled "Sending..." state.
        form()->requestPasswordReset();
        QVERIFY(!named(QStringLiteral("errorText"))->isVisible());
        QCOMPARE(textOf(QStringLiteral("forgotPasswordLink")), QStringLiteral("Sending..."));
        QVERIFY(!named(QStringLiteral("forgotPasswordLink"))->isEnabled());
    }

    void resetStepReplacesTheLoginFields() {
        // Both calls succeed, so the form first moves to the reset step and later back to the
        // login fields.
        m_server->script(QStringLiteral("/auth/forgot-password"), ScriptedReply::json(200, "{}"));
        m_server->script(QStringLiteral("/auth/reset-password"), ScriptedReply::json(200, "{}"));
        form()->setEmail(QStringLiteral("ann@example.com"));
        form()->requestPasswordReset();
        QTRY_VERIFY(named(QStringLiteral("resetFields"))->isVisible());
        QVERIFY(!named(QStringLiteral("loginFields"))->isVisible());
        QCOMPARE(textOf(QStringLiteral("resetTitle")), QStringLiteral("Reset Password"));
        QCOMPARE(textOf(QStringLiteral("infoText")), QStringLiteral("Reset code sent — check your email"));
        QCOMPARE(textOf(QStringLiteral("submitLabel")), QStringLiteral("Set New Password"));
        QVERIFY(named(QStringLiteral("backToLoginLink"))->isVisible());
        QVERIFY(!named(QStringLiteral("forgotPasswordLink"))->isVisible());
        QVERIFY(!named(QStringLiteral("modeSwitchLink"))->isVisible());
        const int passwordEcho = 2; // TextInput.Password
        QCOMPARE(named(QStringLiteral("newPasswordField"))->property("echoMode").toInt(), passwordEcho);

        form()->setResetCode(QStringLiteral("the-code"));
        form()->setNewPassword(QStringLiteral("brand new"));
        // The confirmation is still empty here, so this Return must not send the reset request.
        pressReturnIn(QStringLiteral("confirmNewPasswordField"));
        QCOMPARE(m_server->count(QStringLiteral("/auth/reset-password")), 0); // not yet valid
        form()->setConfirmNewPassword(QStringLiteral("brand new"));
        QVERIFY(named(QStringLiteral("submitButton"))->isEnabled());
        pressReturnIn(QStringLiteral("confirmNewPasswordField"));
        QTRY_COMPARE(m_server->count(QStringLiteral("/auth/reset-password")), 1);
        // After a successful reset the view returns to the login fields and shows a confirmation
        // in infoText.
        QTRY_VERIFY(named(QStringLiteral("loginFields"))->isVisible());
        QCOMPARE(textOf(QStringLiteral("infoText")),
                 QStringLiteral("Password changed. Log in with your new password."));
        QCOMPARE(textOf(QStringLiteral("submitLabel")), QStringLiteral("Log In"));
    }

    void invalidNameShowsTheRule() {
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(
                             200, R"({"available":false,"reason":"invalid","detail":"Use 3-32 letters"})"));
        // Replaces the form's delay with one that finishes at once, so the username check runs
        // without real waiting.
        form()->setDelay([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        form()->selectMode(true);
        form()->setUsername(QStringLiteral("ada lovelace"));
        QTRY_COMPARE(textOf(QStringLiteral("usernameStatusText")), QStringLiteral("Use 3-32 letters"));
        QVERIFY(named(QStringLiteral("usernameStatusText"))->isVisible());
        QVERIFY(named(QStringLiteral("usernameStatusIcon"))->isVisible());
        // The icon for a rejected name is told apart by its source path, which must contain
        // "xmark".
        QVERIFY(named(QStringLiteral("usernameStatusIcon"))->property("source").toString().contains("xmark"));
    }

    // The server line under the form: where the service is, whether it answers, and changing it.
    void serverLineShowsAndChangesTheAddress() {
        // With no connection set, the server line's loader shows nothing.
        QVERIFY(!named(QStringLiteral("serverAddressLoader"))->isVisible());
        m_server->script(QStringLiteral("/health"), ScriptedReply::json(200, R"({"status":"healthy"})"));
        // A BuiltIn source leaves the address changeable; the locked case is in
        // serverSetFromOutsideIsShownLocked.
        BackendConnection connection(
            m_client.get(), {m_server->baseUrl(), BackendConnection::Source::BuiltIn}, m_server->baseUrl());
        m_view->setProperty("connection", QVariant::fromValue(&connection));
        // The loader makes its items only after the connection arrives, so this waits for them to
        // exist.
        QTRY_VERIFY(named(QStringLiteral("serverAddress")));
        QCOMPARE(textOf(QStringLiteral("serverAddress")), m_server->baseUrl());
        connection.checkHealth();
        QTRY_COMPARE(named(QStringLiteral("serverStatus"))->property("state").toString(),
                     QStringLiteral("reachable"));

        clickOn(QStringLiteral("serverChangeLink"));
        QVERIFY(named(QStringLiteral("serverField"))->isVisible());
        named(QStringLiteral("serverField"))
            ->setProperty("text", QStringLiteral("http://zazizeru.example.com"));
        // Plain http to a non-local host is refused: an error appears and the connection keeps its
        // old URL.
        pressReturnIn(QStringLiteral("serverField"));
        QVERIFY(named(QStringLiteral("serverError"))->isVisible());
        QVERIFY(textOf(QStringLiteral("serverError")).startsWith(QStringLiteral("Use https://")));
        QCOMPARE(connection.url(), m_server->baseUrl());

        // Plain http to localhost is accepted; it points at the same test server on a differently
        // spelled address.
        const QString other = QStringLiteral("http://localhost:%1").arg(m_server->port());
        named(QStringLiteral("serverField"))->setProperty("text", other);
        pressReturnIn(QStringLiteral("serverField"));
        QVERIFY(!named(QStringLiteral("serverField"))->isVisible());
        QCOMPARE(textOf(QStringLiteral("serverAddress")), other);
        QTRY_COMPARE(m_server->count(QStringLiteral("/health")),
                     3); // the form's own, the first check, the new address
        // The connection lives on this stack frame, so the view must drop it before the function
        // returns.
        m_view->setProperty("connection", QVariant());
    }

    void serverSetFromOutsideIsShownLocked() {
        // A CommandLine source marks the address as set from outside, so the view shows why it is
        // locked and offers no change link.
        BackendConnection connection(m_client.get(),
                                     {m_server->baseUrl(), BackendConnection::Source::CommandLine},
                                     m_server->baseUrl());
        m_view->setProperty("connection", QVariant::fromValue(&connection));
        QTRY_VERIFY(named(QStringLiteral("serverLockedReason")));
        QVERIFY(named(QStringLiteral("serverLockedReason"))->isVisible());
        QCOMPARE(textOf(QStringLiteral("serverLockedReason")),
                 QStringLiteral("Set by --backend when the program was started"));
        QVERIFY(!named(QStringLiteral("serverChangeLink"))->isVisible());
        m_view->setProperty("connection", QVariant());
    }

    void headerButtonsAskTheShell() {
        // The string-based SIGNAL form is used because these signals are declared in QML and have
        // no C++ member to point at.
        QSignalSpy minimize(m_view, SIGNAL(minimizeRequested()));
        QSignalSpy quit(m_view, SIGNAL(quitRequested()));
        // Each button is checked for its tooltip and clicked once; each spy must then count
        // exactly one, so neither button emits the other's signal.
        for (const auto& [name, tip] :
             {std::pair{"minimizeButton", "Minimize"}, std::pair{"quitButton", "Quit ZazizeRU"}}) {
            QQuickItem* button = named(QString::fromLatin1(name));
            QCOMPARE(button->property("tip").toString(), QString::fromUtf8(tip));
            const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        }
        QCOMPARE(minimize.size(), 1);
        QCOMPARE(quit.size(), 1);
    }
};

ZAZ_TEST_GUI_MAIN(TestLoginView)
#include "TestLoginView.moc"
