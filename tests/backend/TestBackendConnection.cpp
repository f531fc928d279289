/*
 * Qt Test cases for how the service address is parsed, chosen by precedence, changed at runtime,
 * and how health and model status are read back. Before each test, init clears QSettings and the
 * cached JWT, starts two local ScriptedHttpServer instances and builds a BackendAPIClient; cleanup
 * tears these down. connectionTo wraps a URL and source in a Choice without going through choose.
 * Replies arrive asynchronously, so tests trigger checkHealth or setServer and then poll with
 * QTRY_* macros.
 */
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/BackendAddress.h"
#include "backend/BackendConnection.h"
#include "backend/KeychainHelper.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using zaz::test::awaitTask;
using zaz::test::LogCapture;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;
using Source = BackendConnection::Source;

// Lets QTest::addColumn and QFETCH carry std::optional<QString> cells, which precedence_data uses
// to tell an absent command line or environment from a given one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Built-in fallback address passed to every choose call and every BackendConnection; rows
// expecting a fallback compare against it.
const QString kBuiltIn = QStringLiteral("http://127.0.0.1:8787");

std::optional<QString> none() {
    return std::nullopt;
}
// Paired with none() so table rows read as given or absent; the text is converted from UTF-8.
std::optional<QString> given(const char* text) {
    return QString::fromUtf8(text);
}

// Builds a 200 health body whose model always has the name llama3; the tests use "none" to make
// modelMissing true and "ok" to make it false.
ScriptedReply health(const char* modelStatus) {
    return ScriptedReply::json(
        200, QJsonDocument(QJsonObject{{"status", "healthy"},
                                       {"model", QJsonObject{{"status", modelStatus}, {"name", "llama3"}}}})
                 .toJson(QJsonDocument::Compact));
}

} // namespace

// Where the program's service is (command line, environment, setting, built-in), changing it,
// and what the service says about itself.
class TestBackendConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_first;
    // The second server is the destination whenever a test changes the address; the first is where
    // each connection starts.
    std::unique_ptr<ScriptedHttpServer> m_second;
    // Handed as a raw pointer to every BackendConnection and AuthManager, so it must outlive them;
    // those are locals in each test and are gone before cleanup runs.
    std::unique_ptr<BackendAPIClient> m_client;

    // The default source, Setting, gives an editable connection; the Choice is built directly, so
    // no precedence rules or stored settings are involved.
    std::unique_ptr<BackendConnection> connectionTo(const QString& url, Source source = Source::Setting) {
        return std::make_unique<BackendConnection>(m_client.get(), BackendConnection::Choice{url, source},
                                                   kBuiltIn);
    }

private slots:
    // Clearing settings and the cached token keeps a stored address or login from one test leaking
    // into the next; a failed listen aborts the test at once.
    void init() {
        QSettings().clear();
        BackendAPIClient::clearCachedJWT();
        m_first = std::make_unique<ScriptedHttpServer>();
        m_second = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_first->listen());
        QVERIFY(m_second->listen());
        m_client = std::make_unique<BackendAPIClient>(QString());
    }
    // The client is released before the servers it talks to.
    void cleanup() {
        m_client.reset();
        m_first.reset();
        m_second.reset();
    }

    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");   // empty: refused
        QTest::addColumn<QString>("error"); // a part of the reason
        QTest::newRow("https") << "https://zazizeru.example.com"
                               << "https://zazizeru.example.com"
                               << "";
        // Surrounding spaces and a trailing slash are trimmed, while port and path are kept.
        QTest::newRow("https with port, path and slash") << " https://example.com:8443/api/ "
                                                         << "https://example.com:8443/api"
                                                         << "";
        QTest::newRow("http on this machine") << "http://127.0.0.1:8787"
                                              << "http://127.0.0.1:8787"
                                              << "";
        QTest::newRow("http on localhost") << "http://localhost:8787/"
                                           << "http://localhost:8787"
                                           << "";
        QTest::newRow("http on ::1") << "http://[::1]:8787"
                                     << "http://[::1]:8787"
                                     << "";
        QTest::newRow("http elsewhere") << "http://zazizeru.example.com"
                                        << ""
                                        << "https://";
        // A private network address is still refused; only loopback counts as this machine.
        QTest::newRow("http on the local network") << "http://192.168.1.20:8787"
                                                   << ""
                                                   << "unencrypted";
        QTest::newRow("no scheme") << "zazizeru.example.com"
                                   << ""
                                   << "not a server address";
        QTest::newRow("other scheme") << "ftp://example.com"
                                      << ""
                                      << "not a server address";
        QTest::newRow("no host") << "https://"
                                 << ""
                                 << "not a server address";
        QTest::newRow("garbage") << "ht!tp:/ /x y"
                                 << ""
                                 << "not a server address";
        QTest::newRow("credentials") << "https://ann:pw@example.com"
                                     << ""
                                     << "user name and password";
        // The expected fragment includes the curly quotes, so the message must quote the character
        // exactly this way.
        QTest::newRow("query") << "https://example.com/?x=1"
                               << ""
                               << "“?”";
        // Whitespace only is treated as empty input and gets its own message.
        QTest::newRow("empty") << "   "
                               << ""
                               << "Enter the server's address";
    }
    // For accepted rows the error column is empty, and contains("") is always true, so those rows
    // do not check that the error is empty.
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, error);
        const auto parsed = backendaddress::parse(text);
        QCOMPARE(parsed.url, url);
        QCOMPARE(parsed.ok(), url.size() > 0);
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    }

    // In rows with an error, choose must return a QString starting with a prefix naming the
    // offending source, and the url and source columns go unchecked.
    void precedence_data() {
        QTest::addColumn<std::optional<QString>>("commandLine");
        QTest::addColumn<std::optional<QString>>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("url");
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("error");
        const QString cli = QStringLiteral("https://cli.example.com");
        const QString env = QStringLiteral("https://env.example.com");
        const QString set = QStringLiteral("https://setting.example.com");
        QTest::newRow("command line first")
            << given("https://cli.example.com") << given("https://env.example.com") << set << cli
            << Source::CommandLine << "";
        QTest::newRow("then the environment")
            << none() << given("https://env.example.com") << set << env << Source::Environment << "";
        QTest::newRow("then the setting") << none() << none() << set << set << Source::Setting << "";
        QTest::newRow("then the built-in one") << none() << none() << "" << kBuiltIn << Source::BuiltIn << "";
        // A malformed command line is an error even though the environment holds a valid address;
        // it does not fall through.
        QTest::newRow("malformed on the command line")
            << given("htp:/nowhere") << given("https://env.example.com") << set << "" << Source::BuiltIn
            << "--backend: ";
        QTest::newRow("plain http elsewhere in the environment")
            << none() << given("http://env.example.com") << set << "" << Source::BuiltIn
            << "ZAZ_BACKEND_URL: Use https://";
        // Unlike the outside sources, a bad stored setting is skipped in favour of the built-in
        // address, with only a logged warning.
        QTest::newRow("a broken setting is skipped")
            << none() << none() << "not an address" << kBuiltIn << Source::BuiltIn << "";
    }
    void precedence() {
        QFETCH(std::optional<QString>, commandLine);
        QFETCH(std::optional<QString>, environment);
        QFETCH(QString, setting);
        QFETCH(QString, url);
        QFETCH(Source, source);
        QFETCH(QString, error);
        // An empty setting column writes no key, so choose sees nothing stored.
        if (!setting.isEmpty())
            QSettings().setValue(BackendConnection::kSettingKey, setting);
        // The capture exists before choose runs, so a warning logged during the choice is caught.
        LogCapture log;
        const auto chosen = BackendConnection::choose(commandLine, environment, kBuiltIn);
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(chosen));
            QVERIFY2(std::get<QString>(chosen).startsWith(error), qPrintable(std::get<QString>(chosen)));
            return;
        }
        QVERIFY(std::holds_alternative<BackendConnection::Choice>(chosen));
        QCOMPARE(std::get<BackendConnection::Choice>(chosen).url, url);
        QCOMPARE(std::get<BackendConnection::Choice>(chosen).source, source);
        // The warning must appear exactly for the broken-setting row and for no other.
        QCOMPARE(log.anyContains(QStringLiteral("⚠️ Ignoring the stored server address")),
                 setting == "not an address");
    }

    void changingTheServerStoresItAndAsksItsHealth() {
        m_first->script("/health", health("ok"));
        m_second->script("/health", health("none"));
        auto connection = connectionTo(m_first->baseUrl());
        // Constructing the connection already points the shared client at its URL.
        QCOMPARE(m_client->baseURL(), m_first->baseUrl());
        connection->checkHealth();
        QTRY_COMPARE(connection->health(), BackendConnection::Health::Healthy);
        QVERIFY(!connection->modelMissing());

        QSignalSpy urlChanged(connection.get(), &BackendConnection::urlChanged);
        // An empty return means success; the trailing slash is normalised away in both url() and
        // the stored setting, and urlChanged fires once.
        QCOMPARE(connection->setServer(m_second->baseUrl() + QStringLiteral("/")), QString());
        QCOMPARE(connection->url(), m_second->baseUrl());
        QCOMPARE(QSettings().value(BackendConnection::kSettingKey).toString(), m_second->baseUrl());
        QCOMPARE(urlChanged.size(), 1);
        // setServer starts a health check of the new address on its own, without checkHealth being
        // called.
        QTRY_COMPARE(m_second->count("/health"), 1);
        QTRY_VERIFY(connection->modelMissing());
        QCOMPARE(connection->modelName(), QStringLiteral("llama3"));

        // The next start finds it, after the command line and the environment.
        const auto chosen = BackendConnection::choose(std::nullopt, std::nullopt, kBuiltIn);
        // The stored value from setServer is what choose picks when neither outside source is
        // given.
        QCOMPARE(std::get<BackendConnection::Choice>(chosen).url, m_second->baseUrl());

        // Empty: the built-in address again, and no setting left.
        QCOMPARE(connection->setServer(QStringLiteral(" ")), QString());
        QCOMPARE(connection->url(), kBuiltIn);
        QVERIFY(!QSettings().contains(BackendConnection::kSettingKey));
    }

    // A refused address returns the parse error and leaves the url, the setting and the signal
    // untouched.
    void refusedAddressChangesNothing() {
        auto connection = connectionTo(m_first->baseUrl());
        QSignalSpy urlChanged(connection.get(), &BackendConnection::urlChanged);
        const QString error = connection->setServer(QStringLiteral("http://zazizeru.example.com"));
        QVERIFY2(error.contains(QStringLiteral("https://")), qPrintable(error));
        QCOMPARE(connection->url(), m_first->baseUrl());
        QVERIFY(!QSettings().contains(BackendConnection::kSettingKey));
        QCOMPARE(urlChanged.size(), 0);
    }

    // Command line and environment sources lock the address; the reason text is also what
    // setServer returns.
    void addressFromOutsideCannotBeChangedHere_data() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("reason");
        QTest::newRow("command line")
            << Source::CommandLine << "Set by --backend when the program was started";
        QTest::newRow("environment") << Source::Environment << "Set by ZAZ_BACKEND_URL";
    }
    // setServer on a locked connection returns lockedReason() and keeps the old url.
    void addressFromOutsideCannotBeChangedHere() {
        QFETCH(Source, source);
        QFETCH(QString, reason);
        auto connection = connectionTo(m_first->baseUrl(), source);
        QVERIFY(!connection->isEditable());
        QCOMPARE(connection->lockedReason(), reason);
        QCOMPARE(connection->setServer(m_second->baseUrl()), reason);
        QCOMPARE(connection->url(), m_first->baseUrl());
    }

    // A login belongs to the service it was made with: moving elsewhere signs out, and the
    // token is revoked at the old service, never sent to the new one.
    void changingTheServerSignsOutFirst() {
        // The login reply hands out the token that the logout request to this server must later
        // carry.
        m_first->script(
            "/auth/login",
            ScriptedReply::json(
                200,
                R"({"access_token":"old-service-token","refresh_token":"r","email":"ann@example.com"})"));
        m_first->script("/auth/logout", ScriptedReply::json(200, "{}"));
        m_second->script("/health", health("ok"));
        auto connection = connectionTo(m_first->baseUrl());
        AuthManager auth(m_client.get());
        connection->setAuthManager(&auth);
        // Waits for the AuthManager to finish loading before logging in.
        QTRY_VERIFY(!auth.isLoading());
        QVERIFY(awaitTask(auth.login(QStringLiteral("ann@example.com"), QStringLiteral("pw"))).ok());

        // The sign-out is done by the time setServer returns; only the logout request to the old
        // server may arrive later.
        QCOMPARE(connection->setServer(m_second->baseUrl()), QString());
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(!BackendAPIClient::cachedJWT());
        QTRY_COMPARE(m_first->count("/auth/logout"), 1);
        QCOMPARE(m_first->requests("/auth/logout").first().header("Authorization"),
                 QByteArray("Bearer old-service-token"));
        QTRY_COMPARE(m_second->count("/health"), 1);
        // Every request to the new server, its health check included, carries no Authorization
        // header.
        for (const auto& request : m_second->requests())
            QVERIFY(!request.hasHeader("Authorization"));
    }

    void healthAnswerOfTheOldAddressIsDropped() {
        // The first service answers its health only after the address has changed.
        m_first->script(
            "/health", ScriptedReply::stream({{R"({"status":"healthy","model":{"status":"none"}})", 60000}}));
        m_second->script("/health", health("ok"));
        auto connection = connectionTo(m_first->baseUrl());
        connection->checkHealth();
        QTRY_COMPARE(m_first->count("/health"), 1);
        QCOMPARE(connection->setServer(m_second->baseUrl()), QString());
        // The new server's healthy answer arrives while the old one is still held.
        QTRY_COMPARE(connection->health(), BackendConnection::Health::Healthy);
        // After the stale piece is sent, the 100 ms wait gives it time to be processed;
        // modelMissing staying false shows answers from a previous address are ignored.
        m_first->proceed();
        QTRY_COMPARE(m_first->piecesSent(), 1);
        QTest::qWait(100);
        QVERIFY(!connection->modelMissing());
    }

    void modelMissingUntilTheServiceHasOne() {
        // Three replies scripted on one path are served in order to the three checkHealth calls:
        // no model, 503, then a model.
        m_first->script("/health", health("none"));
        m_first->script("/health", ScriptedReply::json(503, "{}"));
        m_first->script("/health", health("ok"));
        auto connection = connectionTo(m_first->baseUrl());
        QSignalSpy changed(connection.get(), &BackendConnection::healthChanged);
        LogCapture log;
        connection->checkHealth();
        QTRY_VERIFY(connection->modelMissing());
        QVERIFY(log.contains(QStringLiteral("⚠️ The server has no language model; answers need one")));
        // Unreachable for a moment: no claim about the model either way.
        connection->checkHealth();
        // A 503 counts as Unreachable and clears modelMissing.
        QTRY_COMPARE(connection->health(), BackendConnection::Health::Unreachable);
        QVERIFY(!connection->modelMissing());
        connection->checkHealth();
        QTRY_COMPARE(connection->health(), BackendConnection::Health::Healthy);
        QVERIFY(!connection->modelMissing());
        QVERIFY(log.contains(QStringLiteral("✅ The server's language model: llama3")));
        // Each of the three checks here changes the state, so healthChanged fires once per check.
        QCOMPARE(changed.size(), 3);
    }
};

ZAZ_TEST_MAIN(TestBackendConnection)
#include "TestBackendConnection.moc"
