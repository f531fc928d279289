/*
 * Exercises AuthManager's launch-time session restore, login, signup, logout and forced sign-out
 * against a ScriptedHttpServer that answers each path from its own queue of scripted replies,
 * taken in the order they were scripted. Every test starts from what init leaves: cleared
 * QSettings, no cached JWT, and a fresh listening server with a BackendAPIClient pointed at it.
 * The test then constructs an AuthManager, which starts restoring at once, and calls
 * waitForRestore before any check that depends on that restore having finished. Results are read
 * from three places: the AuthManager's own properties and signals, the keychain and the client's
 * process-wide cached JWT, and the requests the server recorded alongside the lines LogCapture
 * collected.
 */
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/KeychainHelper.h"
#include "backend/LoginFormModel.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <memory>

using zaz::test::awaitTask;
using zaz::test::LogCapture;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;

class TestAuthManager : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    // Tests build the AuthManager on the stack over this client; cleanup releases the client
    // before the server whose base URL it was built from.
    std::unique_ptr<BackendAPIClient> m_client;

    // Writes the access token every time, but writes the refresh token only when it is non-empty,
    // so passing "" leaves any stored refresh token in place. awaitTask blocks until each keychain
    // write finishes, so an AuthManager constructed on the next line already sees the tokens.
    static void storeTokens(const QString& access, const QString& refresh) {
        awaitTask(KeychainHelper::saveJWT(access));
        if (!refresh.isEmpty())
            awaitTask(KeychainHelper::saveRefreshToken(refresh));
    }
    // Returns nullopt when nothing is stored, which lets tests tell a cleared keychain apart from
    // one that kept its tokens.
    static std::optional<QString> storedJWT() { return awaitTask(KeychainHelper::loadJWT()); }
    static std::optional<QString> storedRefreshToken() {
        return awaitTask(KeychainHelper::loadRefreshToken());
    }

    // QTRY_VERIFY keeps spinning the event loop while it polls, so the scripted replies are
    // delivered and the restore can finish; it gives up after 10 s.
    static void waitForRestore(AuthManager& auth) { QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoading(), 10000); }

    // Binding to port 0 makes the OS pick a free port; closing the probe leaves nothing listening
    // there, so a client aimed at this URL cannot connect.
    static QString closedBaseUrl() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    // Builds the compact JSON reply that login and signup accept. The email and username are fixed
    // so that tests can compare them with what AuthManager then exposes.
    static QByteArray loginReply(const QString& access, const QString& refresh) {
        return QJsonDocument(QJsonObject{{"access_token", access},
                                         {"refresh_token", refresh},
                                         {"email", "ann@example.com"},
                                         {"username", "ann"}})
            .toJson(QJsonDocument::Compact);
    }

    // Signs in through a login reply so that logout has something to clear.
    void signIn(AuthManager& auth) {
        // Only one /auth/login reply is queued per call. A failing QVERIFY returns from signIn
        // alone, so the calling test keeps running and fails on its own later checks.
        m_server->script("/auth/login", ScriptedReply::json(200, loginReply("access-1", "refresh-1")));
        QVERIFY(awaitTask(auth.login("ann@example.com", "pw")).ok());
        QVERIFY(auth.isAuthenticated());
    }

private slots:
    // QSettings holds zazizeru_device_id and the cached JWT is process-wide. Both outlive a single
    // test, so they are reset here to keep one test's device ID or token from leaking into the
    // next.
    void init() {
        QSettings().clear();
        QSettings().sync();
        BackendAPIClient::clearCachedJWT();
        // The server has to be listening before its baseUrl is handed to the client.
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
    }

    void cleanup() {
        m_client.reset();
        m_server.reset();
    }

    // --- launch restore ------------------------------------------------------------------------------

    void firstLaunchShowsTheLoginForm() {
        // With nothing stored, the restore ends without sending any request and leaves the user
        // signed out.
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        QVERIFY(!auth.isAuthenticated());
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY(!QSettings().contains("zazizeru_device_id")); // created on first login, not before
    }

    void restoreWithValidToken() {
        // A single /auth/me reply of 200 is enough to restore the session: no refresh is sent, and
        // the stored access token becomes the cached JWT.
        storeTokens("access-ok", "refresh-ok");
        m_server->script("/auth/me",
                         ScriptedReply::json(200, R"({"email":"ann@example.com","username":"ann"})"));
        LogCapture log;
        AuthManager auth(m_client.get());
        // isLoading is already true when the constructor returns, before the event loop has run,
        // so the restore continues asynchronously.
        QVERIFY(auth.isLoading());
        // The spy is attached after construction but before the restore finishes, so it counts the
        // one isAuthenticatedChanged emitted when the restore succeeds.
        QSignalSpy authenticated(&auth, &AuthManager::isAuthenticatedChanged);
        waitForRestore(auth);

        QVERIFY(auth.isAuthenticated());
        QCOMPARE(authenticated.size(), 1);
        QCOMPARE(auth.userEmail(), QStringLiteral("ann@example.com"));
        QCOMPARE(auth.username(), QStringLiteral("ann"));
        QCOMPARE(m_server->requests("/auth/me").first().header("Authorization"),
                 QByteArray("Bearer access-ok"));
        QCOMPARE(m_server->count("/auth/refresh"), 0);
        QCOMPARE(BackendAPIClient::cachedJWT(), std::optional<QString>("access-ok"));
        QVERIFY(log.contains("✅ Auth restored for ann@example.com"));
    }

    void restoreWithExpiredTokenRefreshesOnce() {
        // The path queues are consumed in order. me(access-old) gets 401, then
        // refresh(refresh-old) returns access-new and refresh-new, which are stored, then
        // me(access-new) gets 200. That makes two /auth/me requests and one /auth/refresh.
        storeTokens("access-old", "refresh-old");
        m_server->script("/auth/me", ScriptedReply::json(401, R"({"detail":"Token expired"})"));
        m_server->script("/auth/me",
                         ScriptedReply::json(200, R"({"email":"ann@example.com","username":"ann"})"));
        m_server->script(
            "/auth/refresh",
            ScriptedReply::json(200, R"({"access_token":"access-new","refresh_token":"refresh-new"})"));
        LogCapture log;
        AuthManager auth(m_client.get());
        waitForRestore(auth);

        QVERIFY(auth.isAuthenticated());
        QCOMPARE(m_server->count("/auth/refresh"), 1);
        const auto me = m_server->requests("/auth/me");
        QCOMPARE(me.size(), 2);
        QCOMPARE(me.at(0).header("Authorization"), QByteArray("Bearer access-old"));
        QCOMPARE(me.at(1).header("Authorization"), QByteArray("Bearer access-new"));
        QCOMPARE(storedJWT(), std::optional<QString>("access-new"));
        QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh-new"));
        QVERIFY(log.contains("⚠️ JWT expired, attempting silent refresh..."));
        QVERIFY(log.contains("✅ Auth restored after silent refresh for ann@example.com"));
    }

    // A zero in refreshStatus or secondMeStatus means the endpoint is not scripted and the restore
    // must not call it. In the 500 and 403 rows the restore gives up without trying a refresh;
    // only a 401 leads to one.
    void restoreFailures_data() {
        QTest::addColumn<int>("meStatus");
        QTest::addColumn<int>("refreshStatus");  // 0: no refresh expected
        QTest::addColumn<int>("secondMeStatus"); // 0: no second profile request expected
        QTest::addColumn<QString>("line");

        // Trace: me gets 401, refresh gets 401, and the restore stops after one /auth/me request.
        QTest::newRow("refresh rejected")
            << 401 << 401 << 0 << "⚠️ Silent refresh failed, user must log in again";
        // Trace: me gets 401, refresh gets 200 with only an access token, then the second me gets
        // 500. The refresh token stays refresh-old because the refresh reply carried none.
        QTest::newRow("profile fails after refresh")
            << 401 << 200 << 500
            << "⚠️ Post-refresh getMe failed, clearing auth: Failed to fetch profile";
        QTest::newRow("server error")
            << 500 << 0 << 0 << "⚠️ Stored JWT invalid, clearing: Failed to fetch profile";
        QTest::newRow("forbidden") << 403 << 0 << 0
                                   << "⚠️ Stored JWT invalid, clearing: Failed to fetch profile";
    }

    // Whichever way the restore fails, it clears only the cached JWT. The keychain keeps
    // refresh-old and some access token, so a later launch can try again.
    void restoreFailures() {
        QFETCH(int, meStatus);
        QFETCH(int, refreshStatus);
        QFETCH(int, secondMeStatus);
        QFETCH(QString, line);

        storeTokens("access-old", "refresh-old");
        // The body is "{}", so there is no detail to report and the logged reason falls back to
        // "Failed to fetch profile".
        m_server->script("/auth/me", ScriptedReply::json(meStatus, "{}"));
        if (secondMeStatus)
            m_server->script("/auth/me", ScriptedReply::json(secondMeStatus, "{}"));
        if (refreshStatus)
            m_server->script("/auth/refresh",
                             ScriptedReply::json(refreshStatus, R"({"access_token":"access-new"})"));
        LogCapture log;
        AuthManager auth(m_client.get());
        waitForRestore(auth);

        QVERIFY(!auth.isAuthenticated());
        QVERIFY(log.contains(line));
        QVERIFY(!BackendAPIClient::cachedJWT());
        QCOMPARE(m_server->count("/auth/refresh"), refreshStatus ? 1 : 0);
        QCOMPARE(m_server->count("/auth/me"), secondMeStatus ? 2 : 1);
        QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh-old"));
        QVERIFY(storedJWT());
    }

    // The connection failure is logged under the same "Stored JWT invalid" prefix as an HTTP
    // failure. The transport description that follows the prefix varies, so anyContains matches on
    // the prefix only. Both stored tokens survive unchanged.
    void restoreOfflineKeepsTheTokens() {
        storeTokens("access-old", "refresh-old");
        auto offline = std::make_unique<BackendAPIClient>(closedBaseUrl());
        LogCapture log;
        AuthManager auth(offline.get());
        waitForRestore(auth);

        QVERIFY(!auth.isAuthenticated());
        QVERIFY(log.anyContains("⚠️ Stored JWT invalid, clearing: "));
        QVERIFY(!BackendAPIClient::cachedJWT());
        QCOMPARE(storedJWT(), std::optional<QString>("access-old"));
        QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh-old"));
    }

    // --- login, signup, logout -------------------------------------------------------------------------

    void loginStoresTheAccount() {
        // The spies are attached after the restore has ended, so they count only what login emits.
        // login changes userEmail once and never toggles isLoading.
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        QSignalSpy emailChanged(&auth, &AuthManager::userEmailChanged);
        QSignalSpy loading(&auth, &AuthManager::isLoadingChanged);
        LogCapture log;
        signIn(auth);

        QCOMPARE(auth.userEmail(), QStringLiteral("ann@example.com"));
        QCOMPARE(auth.username(), QStringLiteral("ann"));
        QCOMPARE(emailChanged.size(), 1);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(storedJWT(), std::optional<QString>("access-1"));
        QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh-1"));
        QCOMPARE(KeychainHelper::loadEmail(), std::optional<QString>("ann@example.com"));
        QCOMPARE(BackendAPIClient::cachedJWT(), std::optional<QString>("access-1"));
        QVERIFY(log.contains("✅ Logged in as ann@example.com"));

        // The device_id sent with the login is the same value AuthManager::deviceID() returns, and
        // deviceID() creates that value on first use.
        const QJsonObject sent =
            QJsonDocument::fromJson(m_server->requests("/auth/login").first().body).object();
        QCOMPARE(sent.value("device_id").toString(), AuthManager::deviceID());
    }

    void loginWithEmptyRefreshTokenKeepsTheOldOne() {
        // A launch restore that fails with 401 on me and 401 on refresh leaves the user signed out
        // while the keychain still holds the old tokens.
        storeTokens("access-old", "refresh-old");
        m_server->script("/auth/me", ScriptedReply::json(401, "{}"));
        m_server->script("/auth/refresh", ScriptedReply::json(401, "{}"));
        AuthManager auth(m_client.get());
        waitForRestore(auth);

        // The login reply carries an empty refresh_token. login replaces the access token but
        // keeps refresh-old rather than storing the empty value.
        m_server->script("/auth/login", ScriptedReply::json(200, loginReply("access-2", "")));
        QVERIFY(awaitTask(auth.login("ann@example.com", "pw")).ok());
        QCOMPARE(storedJWT(), std::optional<QString>("access-2"));
        QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh-old"));
    }

    // A 401 login reply's detail string becomes the error description and the HTTP status becomes
    // its code. No signal fires and nothing is written to the keychain or the cache.
    void failedLoginChangesNothing() {
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        m_server->script("/auth/login",
                         ScriptedReply::json(401, R"({"detail":"Invalid email or password"})"));
        QSignalSpy authenticated(&auth, &AuthManager::isAuthenticatedChanged);

        const auto result = awaitTask(auth.login("ann@example.com", "wrong"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().description(), QStringLiteral("Invalid email or password"));
        QCOMPARE(result.error().code(), 401);
        QVERIFY(!auth.isAuthenticated());
        QCOMPARE(authenticated.size(), 0);
        QVERIFY(!storedJWT());
        QVERIFY(!BackendAPIClient::cachedJWT());
    }

    // signup signs the user in the same way login does, and its request also carries the username
    // and the device ID.
    void signupSignsIn() {
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        m_server->script("/auth/signup", ScriptedReply::json(200, loginReply("access-s", "refresh-s")));
        LogCapture log;
        QVERIFY(awaitTask(auth.signup("ann@example.com", "ann", "pw")).ok());

        QVERIFY(auth.isAuthenticated());
        QCOMPARE(storedJWT(), std::optional<QString>("access-s"));
        QVERIFY(log.contains("✅ Signed up as ann@example.com (@ann)"));
        const QJsonObject sent =
            QJsonDocument::fromJson(m_server->requests("/auth/signup").first().body).object();
        QCOMPARE(sent.value("username").toString(), QStringLiteral("ann"));
        QCOMPARE(sent.value("device_id").toString(), AuthManager::deviceID());
    }

    // Everything local is cleared synchronously: the checks right after logout() run without
    // waiting. The revocation request goes out afterwards, which is why QTRY_COMPARE waits for it.
    void logoutRevokesTheTokenInForce() {
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        signIn(auth);
        const QString device = AuthManager::deviceID();
        m_server->script("/auth/logout", ScriptedReply::json(200, "{}"));
        LogCapture log;

        auth.logout();
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(auth.userEmail().isEmpty());
        QVERIFY(auth.username().isEmpty());
        QVERIFY(!BackendAPIClient::cachedJWT());
        QVERIFY(log.contains("👋 Logged out"));
        QTRY_COMPARE(m_server->count("/auth/logout"), 1);
        const auto request = m_server->requests("/auth/logout").first();
        // The revocation carries the access token from before the clear and has no Content-Type
        // header, because it is sent without a body.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
        QVERIFY(!request.hasHeader("Content-Type"));

        QVERIFY(!storedJWT());
        QVERIFY(!storedRefreshToken());
        QVERIFY(!KeychainHelper::loadEmail());
        // The device ID is not part of the account state, so logout leaves it unchanged.
        QCOMPARE(AuthManager::deviceID(), device);
    }

    void logoutUsesTheStoredTokenWhenNoneIsCached() {
        // A 500 from /auth/me makes the restore clear the cached JWT while the keychain keeps
        // access-stored, as restoreFailures shows. logout then has to take its token from the
        // keychain.
        storeTokens("access-stored", "refresh-stored");
        m_server->script("/auth/me", ScriptedReply::json(500, "{}"));
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        QVERIFY(!BackendAPIClient::cachedJWT());

        auth.logout();
        QTRY_COMPARE(m_server->count("/auth/logout"), 1);
        QCOMPARE(m_server->requests("/auth/logout").first().header("Authorization"),
                 QByteArray("Bearer access-stored"));
        QVERIFY(!storedJWT());
    }

    void logoutOfflineClearsAtOnce() {
        // Tokens are stored only after the restore has ended, so the restore ran with nothing
        // stored and sent nothing to the closed port.
        auto offline = std::make_unique<BackendAPIClient>(closedBaseUrl());
        AuthManager auth(offline.get());
        waitForRestore(auth);
        // Signed in earlier against the real server; now the network is gone.
        storeTokens("access-1", "refresh-1");
        // Unlike the token calls, saveEmail and loadEmail are used without awaitTask.
        KeychainHelper::saveEmail("ann@example.com");
        BackendAPIClient::setCachedJWT("access-1");
        const QString device = AuthManager::deviceID();

        // The local state is cleared without waiting for the network, so every check below holds
        // while the revocation request is still failing.
        auth.logout();
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(!BackendAPIClient::cachedJWT());
        QVERIFY(!storedJWT());
        QVERIFY(!storedRefreshToken());
        QVERIFY(!KeychainHelper::loadEmail());
        QCOMPARE(AuthManager::deviceID(), device);
        QTest::qWait(50); // the failed revocation ends silently
        QVERIFY(!auth.isAuthenticated());
    }

    // The service refuses to renew the login mid-session: signed out as by Log Out, and the form
    // says why. A refresh that only could not reach the service changes nothing.
    void sessionThatExpiresForGoodSignsOut_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refresh refused") << true;
        QTest::newRow("refresh unreachable") << false;
    }
    // In both rows /transcribe gets 401 and the client tries a refresh, and the call fails with
    // the session-expired description either way. Only a refresh the service refuses with 401
    // makes AuthManager sign out. A closed connection leaves the session, its tokens and an empty
    // signOutMessage in place.
    void sessionThatExpiresForGoodSignsOut() {
        QFETCH(bool, refused);
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        signIn(auth);
        // Only one /transcribe reply is queued. The checks below depend on how the client handles
        // the failed refresh, not on any retry of the transcription succeeding.
        m_server->script("/transcribe", ScriptedReply::json(401, R"({"detail":"Token revoked"})"));
        m_server->script("/auth/refresh",
                         refused ? ScriptedReply::json(401, R"({"detail":"Refresh token revoked"})")
                                 : ScriptedReply::close());
        m_server->script("/auth/logout", ScriptedReply::json(200, "{}"));
        LogCapture log;

        const auto failed = awaitTask(m_client->transcribe("RIFF"));
        QCOMPARE(failed.error().description(), QStringLiteral("Session expired. Please log in again."));
        QCOMPARE(auth.isAuthenticated(), !refused);
        if (!refused) {
            QVERIFY(auth.signOutMessage().isEmpty());
            QCOMPARE(storedRefreshToken(), std::optional<QString>("refresh-1"));
            return;
        }
        // A refused refresh signs out the way logout does: the email, the cached JWT, both tokens
        // and the saved email are all cleared, and the revocation request is sent.
        QCOMPARE(auth.signOutMessage(), QStringLiteral("Session expired. Please log in again."));
        QVERIFY(auth.userEmail().isEmpty());
        QVERIFY(!BackendAPIClient::cachedJWT());
        QVERIFY(!storedJWT());
        QVERIFY(!storedRefreshToken());
        QVERIFY(!KeychainHelper::loadEmail());
        QTRY_COMPARE(m_server->count("/auth/logout"), 1);
        QVERIFY(log.contains("⚠️ Session expired for good; signed out"));

        // The login form opens with the reason; a new login clears it.
        LoginFormModel form(&auth, m_client.get());
        // LoginFormModel reads the sign-out reason from the AuthManager when it is constructed, so
        // a form opened after a forced sign-out shows it as its error.
        QCOMPARE(form.errorMessage(), QStringLiteral("Session expired. Please log in again."));
        // A successful login clears signOutMessage, so a form constructed afterwards starts
        // without an error.
        signIn(auth);
        QVERIFY(auth.signOutMessage().isEmpty());
        QVERIFY(LoginFormModel(&auth, m_client.get()).errorMessage().isEmpty());
    }

    void refusedRefreshAtLaunchKeepsTheStoredLogin() {
        // The same refused refresh during the launch restore has a different result from the
        // mid-session case: no sign-out message, the stored access token is kept, and no logout
        // request is sent.
        storeTokens("access-old", "refresh-old");
        m_server->script("/auth/me", ScriptedReply::json(401, R"({"detail":"Token expired"})"));
        m_server->script("/auth/refresh", ScriptedReply::json(401, R"({"detail":"Refresh token revoked"})"));
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(auth.signOutMessage().isEmpty());
        QCOMPARE(storedJWT(), std::optional<QString>("access-old"));
        QCOMPARE(m_server->count("/auth/logout"), 0);
    }

    // The ID is an upper-case UUID without braces. It is saved under zazizeru_device_id in
    // QSettings, and the second call returns the saved value instead of creating a new one.
    void deviceIdIsStableAndCanonical() {
        const QString first = AuthManager::deviceID();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(first)
                    .hasMatch());
        QCOMPARE(AuthManager::deviceID(), first);
        QCOMPARE(QSettings().value("zazizeru_device_id").toString(), first);
    }

    // --- secrets stay out of the log ----------------------------------------------------------------------

    void noPasswordOrTokenInTheLog() {
        // The flow is login, transcribe getting 401, refresh, transcribe retried with 200, then
        // logout, so the log gets the chance to include every token and the password.
        const QString password = "Pa55-word-XYZZY";
        m_server->script("/auth/login",
                         ScriptedReply::json(200, loginReply("access-SECRET-1", "refresh-SECRET-1")));
        m_server->script("/transcribe", ScriptedReply::json(401, "{}"));
        m_server->script("/transcribe", ScriptedReply::json(200, R"({"text":"hello"})"));
        m_server->script(
            "/auth/refresh",
            ScriptedReply::json(200,
                                R"({"access_token":"access-SECRET-2","refresh_token":"refresh-SECRET-2"})"));

        LogCapture log;
        AuthManager auth(m_client.get());
        waitForRestore(auth);
        QVERIFY(awaitTask(auth.login("ann@example.com", password)).ok());
        QVERIFY(awaitTask(m_client->transcribe("RIFF")).ok());
        QCOMPARE(m_server->count("/auth/refresh"), 1);
        auth.logout();

        QVERIFY(log.contains("✅ Logged in as ann@example.com"));
        QVERIFY(log.contains("✅ Token silently refreshed"));
        // Each of the four tokens contains SECRET, so one substring check covers all of them; the
        // password is checked on its own. QVERIFY2 prints which secret was found.
        for (const QString& secret : {password, QStringLiteral("SECRET")})
            QVERIFY2(!log.anyContains(secret), qPrintable(secret));
    }
};

ZAZ_TEST_MAIN(TestAuthManager)
#include "TestAuthManager.moc"
