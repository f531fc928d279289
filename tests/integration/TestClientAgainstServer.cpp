// The desktop program's backend client and login state against the real zazizeru-server on
// loopback, whose language model is the tests' fake OpenAI-compatible service and whose speech
// engine is the offline pocketsphinx one.

#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/KeychainHelper.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <algorithm>
#include <array>
#include <memory>

using zaz::test::awaitTask;
using zaz::test::FakeModelServer;
using zaz::test::LogCapture;
using zaz::test::ServerProcess;

namespace {

// Runs the desktop backend client and login state end to end against two server processes started
// once per run: one with the usual token lifetimes, and one whose access tokens last one second
// and whose refresh tokens may not be used twice. Both servers share one fake model and the test
// model name. Before each slot, init clears the settings, the cached access token and the fake
// model's record, and each slot signs up its own uniquely named account, so slots share no
// accounts. At the end both servers must exit with status 0, neither log may contain the shared
// password, and the fake model must have no stream left open.
const QString kPassword = QStringLiteral("a long test password");

// Two seconds past issue, a token that lives one second has certainly expired (whole seconds).
constexpr int kPastShortExpiryMs = 2100;

// Id128 gives 32 hex digits without braces or dashes, so the result is "cand_" plus ten of them:
// 15 characters, within the 3-32 rule that signupThenMe sees the service report.
QString uniqueName() {
    return QStringLiteral("cand_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// A WAV spoken by flite's most natural voice (its own 16 kHz mono); empty on failure. espeak-ng's
// British voice says this test's sentence in a way the US model heard only while the service's
// resampler dulled the highs.
QByteArray speak(const QString& sentence) {
    // Declared before the QFile, so the file is closed before the directory and the WAV in it are
    // removed on return.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spoken.wav"));
    // execute returns the program's exit code, or a negative value if it could not start or
    // crashed; any nonzero value yields an empty array, which the RIFF check in transcribe
    // reports.
    if (QProcess::execute(QStringLiteral(ZAZ_FLITE),
                          {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), sentence,
                           QStringLiteral("-o"), path}) != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores the task's result in *out once it finishes, so the caller can start several calls without
// awaiting them and then poll the slots; *out must outlive the task.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out) {
    out->emplace(co_await std::move(task));
}

// The fragment callback drops everything; only the final result of the answer call is checked.
QCoro::Task<ApiResult<void>> answerOnce(BackendAPIClient& client) {
    BackendAPIClient::AnswerRequest request;
    request.question = QStringLiteral("Why?");
    co_return co_await client.getAnswer(request, [](const QString&) {});
}

// Blocks until the keychain read finishes; nullopt means no refresh token is stored.
std::optional<QString> storedRefreshToken() {
    return awaitTask(KeychainHelper::loadRefreshToken());
}

} // namespace

// The cached access token is static on BackendAPIClient, so both clients and every AuthManager
// share it; init clears it between slots.
class TestClientAgainstServer : public QObject {
    Q_OBJECT

    FakeModelServer m_model;
    // Every server here reads its model URL from m_model, so m_model must be listening before any
    // server starts.
    std::unique_ptr<ServerProcess> m_server; // access tokens of the usual life
    // Access tokens of one second, and no interval for presenting a spent refresh token again:
    // every second use of one ends the login.
    std::unique_ptr<ServerProcess> m_shortLived;
    // One client per server, created after both servers are up, and reset in cleanupTestCase
    // before the servers are stopped.
    std::unique_ptr<BackendAPIClient> m_client;
    std::unique_ptr<BackendAPIClient> m_shortClient;

    // Returns nullptr and prints the server's own log when it fails to start; the caller checks
    // the pointer.
    std::unique_ptr<ServerProcess> startServer(const QStringList& arguments) {
        auto server = std::make_unique<ServerProcess>(QStringLiteral(ZAZ_SERVER_BINARY));
        server->setArguments(arguments);
        server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_URL"), m_model.baseUrl());
        server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("test-model"));
        if (!server->start()) {
            qWarning().noquote() << "zazizeru-server did not start:\n" << server->log();
            return nullptr;
        }
        return server;
    }

    // True picks the short-lived server, so a data row can wait past the one-second expiry and
    // exercise the silent refresh.
    BackendAPIClient* clientFor(bool shortLived) { return shortLived ? m_shortClient.get() : m_client.get(); }

    // Signs up a new account through the login state, as the login form does.
    void signUp(AuthManager& auth, QString* email = nullptr, QString* username = nullptr) {
        // Lets the AuthManager's load at construction finish before the signup. A failed check
        // here returns only from this helper: the calling slot goes on, with the failure already
        // recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoading(), 10000);
        const QString name = uniqueName();
        const QString address = name + QStringLiteral("@example.com");
        const auto result = awaitTask(auth.signup(address, name, kPassword));
        // error() is read only when the result is not ok.
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));
        QVERIFY(auth.isAuthenticated());
        if (email)
            *email = address;
        if (username)
            *username = name;
    }

private slots:
    // The model listens first because its base URL goes into each server's environment; only the
    // usual server gets a health check here.
    void initTestCase() {
        QVERIFY(m_model.listen());
        m_server = startServer({});
        QVERIFY(m_server);
        m_shortLived = startServer({QStringLiteral("--access-ttl"), QStringLiteral("1"),
                                    QStringLiteral("--refresh-reuse-interval"), QStringLiteral("0")});
        QVERIFY(m_shortLived);
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
        m_shortClient = std::make_unique<BackendAPIClient>(m_shortLived->baseUrl());
        QVERIFY(awaitTask(m_client->checkHealth()));
    }

    // Each slot starts with empty settings, no cached access token and a fake model with no
    // recorded requests.
    void init() {
        QSettings().clear();
        QSettings().sync();
        BackendAPIClient::clearCachedJWT();
        m_model.reset();
    }

    void cleanupTestCase() {
        m_client.reset();
        m_shortClient.reset();
        // A nonzero exit status from either server fails the run.
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        if (m_shortLived)
            QCOMPARE(m_shortLived->stop(), 0);
        // Neither service ever wrote a password into its log.
        for (ServerProcess* server : {m_server.get(), m_shortLived.get()}) {
            if (server)
                QVERIFY(!server->log().contains(kPassword.toUtf8()));
        }
        // Waits up to five seconds for every stream to the fake model to close, including those of
        // the answer tests.
        QVERIFY(QTest::qWaitFor([this] { return m_model.openStreams() == 0; }, 5000));
    }

    // Covers signup, the profile the token gives, username availability and restoring the login on
    // a relaunch.
    void signupThenMe() {
        AuthManager auth(m_client.get());
        QString email;
        QString username;
        signUp(auth, &email, &username);
        QCOMPARE(auth.userEmail(), email);
        QCOMPARE(auth.username(), username);
        QVERIFY(storedRefreshToken().has_value());

        const auto token = BackendAPIClient::cachedJWT();
        QVERIFY(token.has_value());
        const auto me = awaitTask(m_client->getMe(*token));
        QVERIFY(me.ok());
        QCOMPARE(me.value().email, email);
        QCOMPARE(me.value().username, username);

        // The name is now taken, whatever its case; a new one is free.
        const auto taken = awaitTask(m_client->checkUsername(username.toUpper())).value();
        QCOMPARE(taken.available, false);
        QCOMPARE(taken.reason, QStringLiteral("taken"));
        QCOMPARE(awaitTask(m_client->checkUsername(uniqueName())).value().available, true);
        // A name against the service's rule says so, with the rule.
        const auto invalid = awaitTask(m_client->checkUsername(QStringLiteral("ada lovelace"))).value();
        QCOMPARE(invalid.reason, QStringLiteral("invalid"));
        QVERIFY2(invalid.rule.contains(QStringLiteral("3-32")), qPrintable(invalid.rule));

        // A restart of the program finds the stored login without asking for the password.
        AuthManager relaunched(m_client.get());
        QTRY_VERIFY_WITH_TIMEOUT(!relaunched.isLoading(), 10000);
        QVERIFY(relaunched.isAuthenticated());
        QCOMPARE(relaunched.userEmail(), email);
    }

    // Each row reuses only one field of the first account; the other comes fresh from uniqueName,
    // so only the reused field can cause the refusal.
    void signupRefusals_data() {
        QTest::addColumn<bool>("sameEmail");
        QTest::addColumn<bool>("sameName");
        QTest::addColumn<QString>("message");
        QTest::newRow("e-mail taken") << true << false << "Email already registered";
        QTest::newRow("username taken") << false << true << "Username already taken";
    }
    void signupRefusals() {
        QFETCH(bool, sameEmail);
        QFETCH(bool, sameName);
        QFETCH(QString, message);
        AuthManager first(m_client.get());
        QString email;
        QString username;
        signUp(first, &email, &username);
        // Logs out so the second manager starts without a login and the refused signup cannot
        // leave one behind.
        first.logout();

        AuthManager second(m_client.get());
        QTRY_VERIFY_WITH_TIMEOUT(!second.isLoading(), 10000);
        const QString other = uniqueName();
        const auto result =
            awaitTask(second.signup(sameEmail ? email : other + QStringLiteral("@example.com"),
                                    sameName ? username : other, kPassword));
        QVERIFY(!result.ok());
        QVERIFY2(result.error().description().contains(message), qPrintable(result.error().description()));
        QVERIFY(!second.isAuthenticated());
    }

    void loginAndLogout() {
        QString email;
        {
            // The scope destroys this manager before the next one is built, so the next starts
            // only from what was stored.
            AuthManager auth(m_client.get());
            signUp(auth, &email);
            auth.logout();
            QVERIFY(!auth.isAuthenticated());
        }
        AuthManager auth(m_client.get());
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoading(), 10000);
        QVERIFY(!auth.isAuthenticated());

        const auto wrong = awaitTask(auth.login(email, QStringLiteral("not the password")));
        QVERIFY(!wrong.ok());
        QVERIFY2(wrong.error().description().contains(QStringLiteral("Invalid email or password")),
                 qPrintable(wrong.error().description()));
        QVERIFY(!auth.isAuthenticated());

        QVERIFY(awaitTask(auth.login(email, kPassword)).ok());
        QVERIFY(auth.isAuthenticated());
        // A successful login must have cached the token; the dereference assumes it.
        const QString token = *BackendAPIClient::cachedJWT();
        QVERIFY(awaitTask(m_client->getMe(token)).ok());

        // Logging out tells the server in the background; the token then stops working there.
        auth.logout();
        // Logout clears the cached token at once, but the server's revocation runs in the
        // background. The loop polls getMe with the old token every 50 ms for up to ten seconds,
        // and stops only on a 401; other failures keep it polling.
        QVERIFY(!BackendAPIClient::cachedJWT().has_value());
        QElapsedTimer waited;
        waited.start();
        bool revoked = false;
        while (!revoked && waited.elapsed() < 10000) {
            const auto me = awaitTask(m_client->getMe(token));
            revoked = !me.ok() && me.error().code() == 401;
            if (!revoked)
                QTest::qWait(50);
        }
        QVERIFY(revoked);
    }

    // Uses the short-lived server: the stored access token expires while the program is away, and
    // the next launch must refresh without a password.
    void expiredTokenIsRefreshedAtLaunch() {
        QString email;
        {
            AuthManager auth(m_shortClient.get());
            signUp(auth, &email);
        }
        // Read after the manager is gone; the cached token is static, so it outlives the
        // AuthManager.
        const QString oldAccess = *BackendAPIClient::cachedJWT();
        const QString oldRefresh = *storedRefreshToken();
        QTest::qWait(kPastShortExpiryMs);
        // Confirms the server really rejects the old token, so the restore below must take the
        // refresh path.
        const auto expired = awaitTask(m_shortClient->getMe(oldAccess));
        QVERIFY(!expired.ok());
        QCOMPARE(expired.error().code(), 401);

        // Built before the relaunched manager so the restore's log lines are captured.
        LogCapture log;
        AuthManager relaunched(m_shortClient.get());
        QTRY_VERIFY_WITH_TIMEOUT(!relaunched.isLoading(), 10000);
        QVERIFY(relaunched.isAuthenticated());
        QCOMPARE(relaunched.userEmail(), email);
        QVERIFY(log.contains(QStringLiteral("⚠️ JWT expired, attempting silent refresh...")));
        QVERIFY(log.contains(QStringLiteral("✅ Auth restored after silent refresh for ") + email));

        // Both tokens were rotated and the new pair is what the program keeps.
        const QString newAccess = *BackendAPIClient::cachedJWT();
        const QString newRefresh = *storedRefreshToken();
        QVERIFY(newAccess != oldAccess);
        QVERIFY(newRefresh != oldRefresh);
        QCOMPARE(awaitTask(KeychainHelper::loadJWT()), std::optional<QString>(newAccess));
        // No token, old or new, may appear in any captured log line.
        QVERIFY(!log.anyContains(oldRefresh) && !log.anyContains(newRefresh) && !log.anyContains(newAccess));

        // Presenting the spent token again (as a stolen copy would) ends the whole login.
        awaitTask(KeychainHelper::saveRefreshToken(oldRefresh));
        QVERIFY(!awaitTask(m_shortClient->refreshIfPossible()));
        awaitTask(KeychainHelper::saveRefreshToken(newRefresh));
        QVERIFY(!awaitTask(m_shortClient->refreshIfPossible()));
    }

    // Several calls meet a token the service no longer takes, at the same moment: the client
    // spends the refresh token once (the service here ends the login on any second use), and
    // every call succeeds with the new token. Round after round.
    void simultaneousCallsRefreshOnce() {
        // The signup's token is replaced each round, so only the refresh token keeps this login
        // going.
        AuthManager auth(m_shortClient.get());
        signUp(auth);
        // Counts successful refreshes in the short-lived server's log, so the assertion below sees
        // refreshes on the server side, not in the client.
        const auto refreshes = [this] { return m_shortLived->log().count("POST /auth/refresh 200"); };
        const qsizetype before = refreshes();
        for (int round = 0; round < 5; ++round) {
            // An unknown token makes all three calls get 401 at once and need a refresh.
            BackendAPIClient::setCachedJWT(QStringLiteral("not-a-token-the-service-knows"));
            std::array<std::optional<ApiResult<void>>, 3> answers;
            for (auto& answer : answers)
                keep(answerOnce(*m_shortClient), &answer);
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); }),
                20000);
            for (const auto& answer : answers)
                QVERIFY2(answer->ok(), qPrintable(answer->ok() ? QString() : answer->error().description()));
            // Exactly one more refresh per round, e.g. before + 3 after the third round (round 2).
            // A second refresh would spend the token again and end the login on this server.
            QCOMPARE(refreshes(), before + round + 1);
        }
        QVERIFY(auth.isAuthenticated());
        QVERIFY(awaitTask(m_shortClient->getMe(*BackendAPIClient::cachedJWT())).ok());
    }

    void transcribe_data() {
        QTest::addColumn<bool>("expiredToken");
        QTest::newRow("fresh token") << false;
        QTest::newRow("expired token, refreshed silently") << true;
    }
    // Speech is synthesized, optionally the token is left to expire, and the offline engine must
    // hear enough of it.
    void transcribe() {
        QFETCH(bool, expiredToken);
        BackendAPIClient* client = clientFor(expiredToken);
        AuthManager auth(client);
        signUp(auth);
        const QString issued = *BackendAPIClient::cachedJWT();
        const QString sentence = QStringLiteral("please call me tomorrow morning");
        const QByteArray wav = speak(sentence);
        // An empty array from speak fails here rather than at the server.
        QVERIFY(wav.startsWith("RIFF"));
        if (expiredToken)
            QTest::qWait(kPastShortExpiryMs);

        // Offline recognition can be slow, so this call waits up to 60 seconds.
        const auto text = awaitTask(client->transcribe(wav, QStringLiteral("en")), 60000);
        QVERIFY2(text.ok(), qPrintable(text.ok() ? QString() : text.error().description()));
        // The offline model is not very accurate: a few of the words are enough.
        const QStringList heard = text.value().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int matches = 0;
        for (const QString& word : sentence.split(QLatin1Char(' ')))
            matches += heard.contains(word) ? 1 : 0;
        QVERIFY2(matches >= 3, qPrintable(QStringLiteral("heard: \"%1\"").arg(text.value())));
        // The token must change exactly when it had expired; on the fresh row no refresh may
        // happen.
        QCOMPARE(*BackendAPIClient::cachedJWT() != issued, expiredToken);
    }

    void streamedAnswer_data() {
        QTest::addColumn<bool>("expiredToken");
        QTest::newRow("fresh token") << false;
        QTest::newRow("expired token, refreshed silently") << true;
    }
    // The fragments include a code fence, blank lines and non-ASCII letters, so the exact
    // comparison also checks that streaming keeps them intact.
    void streamedAnswer() {
        QFETCH(bool, expiredToken);
        BackendAPIClient* client = clientFor(expiredToken);
        AuthManager auth(client);
        signUp(auth);
        const QString issued = *BackendAPIClient::cachedJWT();
        const QStringList fragments{QStringLiteral("I built"),
                                    QStringLiteral(" a payments service"),
                                    QStringLiteral(" in Go.\n\n```go\n"),
                                    QStringLiteral("func main() {}\n"),
                                    QStringLiteral("```\n"),
                                    QStringLiteral("It handled ünïcode too.")};
        constexpr int kGapMs = 120;
        // The fake model sends each fragment 120 ms after the one before.
        m_model.setFragments(fragments, kGapMs);
        if (expiredToken)
            QTest::qWait(kPastShortExpiryMs);

        BackendAPIClient::AnswerRequest request;
        request.question = QStringLiteral("Tell me about a project you are proud of.");
        request.context = QJsonObject{{QStringLiteral("resumeContext"), QStringLiteral("Backend developer")}};
        request.recentContext = QStringLiteral("Q: Who are you?");
        QStringList received;
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        const auto result = awaitTask(client->getAnswer(request, [&](const QString& fragment) {
            received.append(fragment);
            arrivals.append(clock.elapsed());
        }));
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));
        // Exact equality: every fragment arrives once, in order and unchanged, with no splitting
        // or merging.
        QCOMPARE(received, fragments);
        // Streamed as the model produced them, not collected into one reply at the end.
        QVERIFY2(
            arrivals.last() - arrivals.first() >= (fragments.size() - 1) * kGapMs / 2,
            qPrintable(
                QStringLiteral("first at %1 ms, last at %2 ms").arg(arrivals.first()).arg(arrivals.last())));
        QCOMPARE(*BackendAPIClient::cachedJWT() != issued, expiredToken);

        // The service built an interview prompt around the question for the model.
        const auto chats = m_model.requests(QStringLiteral("/chat/completions"));
        QCOMPARE(chats.size(), 1);
        const QJsonObject chat = chats.first().json();
        QCOMPARE(chat.value(QStringLiteral("model")).toString(), QStringLiteral("test-model"));
        QCOMPARE(chat.value(QStringLiteral("stream")).toBool(), true);
        const QJsonArray messages = chat.value(QStringLiteral("messages")).toArray();
        QVERIFY(messages.size() >= 2);
        QCOMPARE(messages.first().toObject().value(QStringLiteral("role")).toString(),
                 QStringLiteral("system"));
        // Serializes the whole messages array so the question and the resume context may sit in
        // any message.
        const QByteArray prompt = QJsonDocument(messages).toJson();
        QVERIFY(prompt.contains("Tell me about a project you are proud of."));
        QVERIFY(prompt.contains("Backend developer"));
    }

    void answerFailingMidStream() {
        AuthManager auth(m_client.get());
        signUp(auth);
        // The model sends one partial fragment and then a scripted failure.
        m_model.setScript(
            {FakeModelServer::fragment(QStringLiteral("Half an ans")), FakeModelServer::fail(50)});
        QStringList received;
        BackendAPIClient::AnswerRequest request;
        request.question = QStringLiteral("What is your biggest weakness?");
        request.context = QJsonObject{};
        const auto result = awaitTask(
            m_client->getAnswer(request, [&](const QString& fragment) { received.append(fragment); }));
        QVERIFY(!result.ok());
        // A failure during the stream reaches the caller as an error whose description starts with
        // "[ERROR:".
        QVERIFY2(result.error().description().startsWith(QStringLiteral("[ERROR:")),
                 qPrintable(result.error().description()));
        // The fragment sent before the failure is delivered once and kept; nothing is added after
        // it.
        QCOMPARE(received, QStringList{QStringLiteral("Half an ans")});
        // The service keeps serving.
        QVERIFY(awaitTask(m_client->checkHealth()));
    }
};

ZAZ_TEST_MAIN(TestClientAgainstServer)

#include "TestClientAgainstServer.moc"
