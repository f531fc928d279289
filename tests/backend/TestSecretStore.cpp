// The tokens in a real desktop secret store: Debian's gnome-keyring-daemon on a private session
// bus. Whether a store exists is decided once per process, so the functions run in order.

#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/KeychainHelper.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/SecretServiceFixture.h"
#include "tests/support/SessionBusFixture.h"
#include "tests/support/TestMain.h"

#include <QDBusConnection>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>

using zaz::test::awaitTask;
using zaz::test::LogCapture;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;
using zaz::test::SecretServiceFixture;

namespace {

// Before main() makes the application: nothing in the test reaches the machine's own bus.
zaz::test::SessionBusFixture g_sessionBus;

// Where QtKeychain keeps one of our tokens: its service and key as the item's attributes.
QMap<QString, QString> itemOf(const char* key) {
    return {{QStringLiteral("server"), QStringLiteral("ZazizeRU")},
            {QStringLiteral("user"), QString::fromLatin1(key)}};
}

QByteArray settingsFileBytes() {
    QSettings().sync();
    QFile file(QSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out) {
    out->emplace(co_await std::move(task));
}

} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT

    std::unique_ptr<SecretServiceFixture> m_keyring;

private slots:
    void initTestCase() {
        QVERIFY2(g_sessionBus.isRunning(), qPrintable(g_sessionBus.error()));
        m_keyring = std::make_unique<SecretServiceFixture>();
        QVERIFY2(m_keyring->isRunning(), qPrintable(m_keyring->error()));
    }
    void cleanupTestCase() {
        ::kill(g_sessionBus.pid(), SIGCONT);
        m_keyring.reset();
    }

    // A login kept in the settings file while there was no secret store moves into the store.
    // Deciding that asks the bus without blocking: the program goes on while the bus stalls.
    void fallbackTokensMoveIntoTheStoreWithoutBlocking() {
        QSettings settings;
        settings.setValue(KeychainHelper::jwtKey, QStringLiteral("access-from-the-file"));
        settings.setValue(KeychainHelper::refreshTokenKey, QStringLiteral("refresh-from-the-file"));
        settings.sync();
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        LogCapture log;
        QVERIFY(::kill(g_sessionBus.pid(), SIGSTOP) == 0);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);
        std::optional<bool> available;
        keep(KeychainHelper::secretStoreAvailable(), &available);
        // The event loop runs on while the answer cannot come.
        const bool ranOn = QTest::qWaitFor([&] { return ticks >= 20; }, 5000);
        const bool answeredMeanwhile = available.has_value();
        QVERIFY(::kill(g_sessionBus.pid(), SIGCONT) == 0);
        QVERIFY(ranOn);
        QVERIFY(!answeredMeanwhile);
        QTRY_VERIFY_WITH_TIMEOUT(available.has_value(), 20000);
        QCOMPARE(*available, true);

        QCOMPARE(m_keyring->lookup(itemOf(KeychainHelper::jwtKey)),
                 std::optional<QByteArray>("access-from-the-file"));
        QCOMPARE(m_keyring->lookup(itemOf(KeychainHelper::refreshTokenKey)),
                 std::optional<QByteArray>("refresh-from-the-file"));
        QVERIFY(!QSettings().contains(KeychainHelper::jwtKey));
        QVERIFY(!QSettings().contains(KeychainHelper::refreshTokenKey));
        QVERIFY(!settingsFileBytes().contains("from-the-file"));
        QVERIFY(log.contains(
            QStringLiteral("🔐 Moved the stored login from the settings file into the secret store")));
        QCOMPARE(awaitTask(KeychainHelper::loadJWT()), std::optional<QString>("access-from-the-file"));
    }

    void tokensLandInTheStoreAndNotInTheSettingsFile() {
        LogCapture log;
        awaitTask(KeychainHelper::saveJWT(QStringLiteral("access-in-the-store")));
        awaitTask(KeychainHelper::saveRefreshToken(QStringLiteral("refresh-in-the-store")));
        KeychainHelper::saveEmail(QStringLiteral("ann@example.com"));
        QCOMPARE(m_keyring->lookup(itemOf(KeychainHelper::jwtKey)),
                 std::optional<QByteArray>("access-in-the-store"));
        QCOMPARE(m_keyring->lookup(itemOf(KeychainHelper::refreshTokenKey)),
                 std::optional<QByteArray>("refresh-in-the-store"));
        const QByteArray file = settingsFileBytes();
        QVERIFY(!file.contains("in-the-store"));
        QVERIFY(file.contains("ann@example.com")); // the e-mail is no secret
        QCOMPARE(awaitTask(KeychainHelper::loadRefreshToken()),
                 std::optional<QString>("refresh-in-the-store"));
        QVERIFY(!log.anyContains(QStringLiteral("No secret service available")));

        awaitTask(KeychainHelper::deleteJWT());
        QVERIFY(!m_keyring->lookup(itemOf(KeychainHelper::jwtKey)));
        QVERIFY(!m_keyring->lookup(itemOf(KeychainHelper::refreshTokenKey)));
        QVERIFY(!awaitTask(KeychainHelper::loadJWT()));
    }

    // A login through the program keeps its tokens in the store, and the next start finds them there.
    void loginIsRestoredFromTheStore() {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.script(QStringLiteral("/auth/login"),
                      ScriptedReply::json(200,
                                          R"({"access_token":"store-access","refresh_token":"store-refresh",)"
                                          R"("email":"ann@example.com","username":"ann"})"));
        server.script(QStringLiteral("/auth/me"),
                      ScriptedReply::json(200, R"({"email":"ann@example.com","username":"ann"})"));
        BackendAPIClient client(server.baseUrl());
        {
            AuthManager auth(&client);
            QTRY_VERIFY(!auth.isLoading());
            QVERIFY(awaitTask(auth.login(QStringLiteral("ann@example.com"), QStringLiteral("pw"))).ok());
        }
        QCOMPARE(m_keyring->lookup(itemOf(KeychainHelper::jwtKey)),
                 std::optional<QByteArray>("store-access"));
        QVERIFY(!settingsFileBytes().contains("store-access"));

        BackendAPIClient::clearCachedJWT();
        AuthManager restarted(&client);
        QTRY_VERIFY(!restarted.isLoading());
        QVERIFY(restarted.isAuthenticated());
        QCOMPARE(server.requests(QStringLiteral("/auth/me")).last().header("Authorization"),
                 QByteArray("Bearer store-access"));
    }
};

ZAZ_TEST_MAIN(TestSecretStore)
#include "TestSecretStore.moc"
