/*
 * Tests BackendAPIClient against a ScriptedHttpServer: how it forms requests, its per-endpoint
 * timeouts, how it reads statuses and bodies, token refresh and retry, answer streaming,
 * transport-error mapping and its rules for URLs and credentials. The run helper maps each
 * Endpoint value to one client call with fixed arguments and folds the result into an Outcome, so
 * data-driven tests can name an endpoint in a table row and check the same things for each. init
 * clears QSettings and the process-wide cached JWT and starts a listening server, and each test
 * then builds its own client through client(), passing custom Timeouts where it needs them. keep
 * starts a task without waiting for it, so several calls can overlap; the concurrent refresh tests
 * depend on that.
 */
#include "backend/BackendAPIClient.h"
#include "backend/KeychainHelper.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

using namespace std::chrono_literals;
using zaz::test::awaitTask;
using zaz::test::LogCapture;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;
using zaz::test::StreamPiece;
using ByteList = QList<QByteArray>;
using Kind = TransportError::Kind;

// Registers the enum with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(TransportError::Kind)

namespace {

// QJsonDocument::object() returns an empty object when the body is not valid JSON or not a JSON
// object, so a bad body simply compares unequal to the expected object.
QJsonObject parseBody(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// Every endpoint in one place, so tables can name an endpoint and run it the same way.
enum class Endpoint {
    Signup,
    Login,
    GetMe,
    CheckUsername,
    Logout,
    ForgotPassword,
    ResetPassword,
    Refresh,
    Transcribe,
    Answer,
    Health
};

// ok with no error means success. For CheckUsername ok carries the name's availability, and for
// Refresh and Health it is their boolean result with error always empty.
struct Outcome {
    bool ok = false;
    std::optional<ApiError> error;
};

Outcome run(BackendAPIClient& client, Endpoint endpoint) {
    // The generic lambda accepts any of the result types: a result that tests true gives success,
    // anything else carries its error().
    const auto outcomeOf = [](const auto& result) {
        return result ? Outcome{true, std::nullopt} : Outcome{false, result.error()};
    };
    switch (endpoint) {
    case Endpoint::Signup:
        return outcomeOf(awaitTask(client.signup("a@b.c", "alice", "pw-secret", "DEVICE")));
    case Endpoint::Login:
        return outcomeOf(awaitTask(client.login("a@b.c", "pw-secret", "DEVICE")));
    case Endpoint::GetMe:
        return outcomeOf(awaitTask(client.getMe("explicit-token")));
    case Endpoint::CheckUsername: {
        const auto result = awaitTask(client.checkUsername("alice"));
        // A 200 that says the name is taken therefore reads as ok == false with no error, the same
        // Outcome as a bool-only endpoint failing.
        return result ? Outcome{result.value().available, std::nullopt} : Outcome{false, result.error()};
    }
    case Endpoint::Logout:
        return outcomeOf(awaitTask(client.logout("explicit-token")));
    case Endpoint::ForgotPassword:
        // forgotPassword reports nothing, so this branch returns success whatever happened, which
        // eachEndpointUsesItsOwnTimeout relies on.
        awaitTask(client.forgotPassword("a@b.c"));
        return {true, std::nullopt};
    case Endpoint::ResetPassword:
        return outcomeOf(awaitTask(client.resetPassword("the-code", "brand new")));
    case Endpoint::Refresh:
        // The refresh call yields only a bool and is run without a cached token argument: it uses
        // the stored refresh token.
        return {awaitTask(client.refreshIfPossible()), std::nullopt};
    case Endpoint::Transcribe:
        return outcomeOf(awaitTask(client.transcribe("RIFFdata", "en")));
    case Endpoint::Answer: {
        BackendAPIClient::AnswerRequest request;
        request.question = "Why?";
        // Only the question is set, so the body holds nothing but the defaults; the chunk callback
        // discards every fragment.
        return outcomeOf(awaitTask(client.getAnswer(request, [](const QString&) {})));
    }
    case Endpoint::Health:
        return {awaitTask(client.checkHealth()), std::nullopt};
    }
    // Reached only by a value outside the enum; it returns a failed Outcome with no error.
    return {};
}

// Runs a task to its end without waiting for it here; its result lands in `out`.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out) {
    // out must outlive the task; the callers poll with QTRY until every slot is filled. The Task<>
    // this returns is dropped by its callers.
    out->emplace(co_await std::move(task));
}

// Builds a server-sent-events body with one "data: " line per fragment. Each fragment is
// JSON-encoded as a string by wrapping it in an array and cutting the brackets off: ok becomes
// ["ok"], then "ok", giving the line data: "ok". With done set, a final data: [DONE] line is
// appended.
QByteArray sse(const QStringList& fragments, bool done = true) {
    QByteArray body;
    for (const QString& fragment : fragments)
        body +=
            "data: " + QJsonDocument(QJsonArray{fragment}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
            "\n";
    if (done)
        body += "data: [DONE]\n";
    return body;
}

} // namespace

Q_DECLARE_METATYPE(Endpoint)
Q_DECLARE_METATYPE(zaz::test::ScriptedReply)

class TestBackendAPIClient : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;

    // Each call creates a new client on the current server's base URL; tests that need different
    // timeouts pass a Timeouts value here.
    std::unique_ptr<BackendAPIClient> client(BackendAPIClient::Timeouts timeouts = {}) {
        return std::make_unique<BackendAPIClient>(m_server->baseUrl(), timeouts);
    }

    static void storeRefreshToken(const QString& token) {
        awaitTask(KeychainHelper::saveRefreshToken(token));
    }
    static std::optional<QString> storedRefreshToken() {
        return awaitTask(KeychainHelper::loadRefreshToken());
    }
    static std::optional<QString> storedJWT() { return awaitTask(KeychainHelper::loadJWT()); }

    // Binds a free port, then closes it so nothing listens there; transportFailures expects a
    // connection to it to fail with CannotConnectToHost.
    static quint16 closedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private slots:
    // No client is created here, because tests vary the base URL and timeouts when they build
    // their own.
    void init() {
        QSettings().clear();
        QSettings().sync();
        BackendAPIClient::clearCachedJWT();
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
    }

    void cleanup() { m_server.reset(); }

    // --- request forming -------------------------------------------------------------------

    void endpointRequests_data() {
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");   // empty: no Content-Type header
        QTest::addColumn<QByteArray>("authorization"); // empty: no Authorization header
        QTest::addColumn<QJsonObject>("body");         // empty: no body

        const QJsonObject none;
        // signup and login send credentials in a JSON body with no Authorization header, and the
        // device ID travels inside that body.
        QTest::newRow("signup") << Endpoint::Signup << QByteArray("POST") << "/auth/signup"
                                << QByteArray("application/json") << QByteArray()
                                << QJsonObject{{"email", "a@b.c"},
                                               {"password", "pw-secret"},
                                               {"username", "alice"},
                                               {"device_id", "DEVICE"}};
        QTest::newRow("login") << Endpoint::Login << QByteArray("POST") << "/auth/login"
                               << QByteArray("application/json") << QByteArray()
                               << QJsonObject{
                                      {"email", "a@b.c"}, {"password", "pw-secret"}, {"device_id", "DEVICE"}};
        // me and logout carry the token passed to the call as a Bearer header and send no body.
        QTest::newRow("me") << Endpoint::GetMe << QByteArray("GET") << "/auth/me" << QByteArray()
                            << QByteArray("Bearer explicit-token") << none;
        QTest::newRow("check-username") << Endpoint::CheckUsername << QByteArray("GET")
                                        << "/auth/check-username" << QByteArray() << QByteArray() << none;
        QTest::newRow("logout") << Endpoint::Logout << QByteArray("POST") << "/auth/logout" << QByteArray()
                                << QByteArray("Bearer explicit-token") << none;
        QTest::newRow("forgot-password")
            << Endpoint::ForgotPassword << QByteArray("POST") << "/auth/forgot-password"
            << QByteArray("application/json") << QByteArray() << QJsonObject{{"email", "a@b.c"}};
        // refresh sends the stored refresh token in its body and no Authorization header, even
        // though a cached JWT is set.
        QTest::newRow("refresh") << Endpoint::Refresh << QByteArray("POST") << "/auth/refresh"
                                 << QByteArray("application/json") << QByteArray()
                                 << QJsonObject{{"refresh_token", "stored-refresh"}};
        // transcribe and answer authorise with the cached JWT rather than an argument. The audio
        // is sent as Base64 of the raw bytes, and the language passes through unchanged.
        QTest::newRow("transcribe") << Endpoint::Transcribe << QByteArray("POST") << "/transcribe"
                                    << QByteArray("application/json") << QByteArray("Bearer cached-token")
                                    << QJsonObject{{"audio_base64",
                                                    QString::fromLatin1(QByteArray("RIFFdata").toBase64())},
                                                   {"language", "en"}};
        // With only the question set, the answer body still lists every default: false flags,
        // empty strings, and "Python" as the coding language.
        QTest::newRow("answer") << Endpoint::Answer << QByteArray("POST") << "/answer"
                                << QByteArray("application/json") << QByteArray("Bearer cached-token")
                                << QJsonObject{{"question", "Why?"},         {"is_coding_mode", false},
                                               {"is_introduction", false},   {"interview_canon", ""},
                                               {"recent_context", ""},       {"project_context", ""},
                                               {"coding_language", "Python"}};
        QTest::newRow("health") << Endpoint::Health << QByteArray("GET") << "/health" << QByteArray()
                                << QByteArray() << none;
    }

    void endpointRequests() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, authorization);
        QFETCH(QJsonObject, body);

        // Both a cached JWT and a stored refresh token are present, so every endpoint has whatever
        // credential it might use; the table decides which one must appear.
        BackendAPIClient::setCachedJWT("cached-token");
        storeRefreshToken("stored-refresh");
        auto api = client();
        // The server has no reply scripted for the path; only the recorded request is checked
        // here, not the outcome of the call.
        run(*api, endpoint);

        const auto requests = m_server->requests(path);
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, method);
        // header() gives an empty value when the header is absent, so presence is checked
        // separately; otherwise a header sent with an empty value would look the same as none.
        QCOMPARE(request.header("Content-Type"), contentType);
        QCOMPARE(request.hasHeader("Content-Type"), !contentType.isEmpty());
        QCOMPARE(request.header("Authorization"), authorization);
        QCOMPARE(request.hasHeader("Authorization"), !authorization.isEmpty());
        if (body.isEmpty()) {
            QVERIFY(request.body.isEmpty());
            // A POST without a length would leave a strict server reading to the connection's end.
            if (method != "GET")
                QCOMPARE(request.header("Content-Length"), QByteArray("0"));
        } else {
            QCOMPARE(parseBody(request.body), body);
            QVERIFY2(!request.body.contains('\n'), "the body is serialised compactly");
        }
    }

    // These are the defaults of a client built without Timeouts. The base URL is never contacted
    // because no request is made.
    void defaultTimeoutsFollowTheEndpointTable() {
        const BackendAPIClient::Timeouts timeouts = BackendAPIClient("http://127.0.0.1:1").timeouts();
        QCOMPARE(timeouts.signup, 30s);
        QCOMPARE(timeouts.login, 30s);
        QCOMPARE(timeouts.me, 15s);
        QCOMPARE(timeouts.checkUsername, 10s);
        QCOMPARE(timeouts.refresh, 15s);
        QCOMPARE(timeouts.logout, 10s);
        QCOMPARE(timeouts.forgotPassword, 15s);
        QCOMPARE(timeouts.transcribe, 30s);
        QCOMPARE(timeouts.answer, 120s);
        QCOMPARE(timeouts.resetPassword, 15s);
    }

    // Every other endpoint gets a timeout longer than the test may run, so finishing at all
    // proves that the endpoint used its own value.
    void eachEndpointUsesItsOwnTimeout_data() {
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QString>("path");
        QTest::newRow("signup") << Endpoint::Signup << "/auth/signup";
        QTest::newRow("login") << Endpoint::Login << "/auth/login";
        QTest::newRow("me") << Endpoint::GetMe << "/auth/me";
        QTest::newRow("check-username") << Endpoint::CheckUsername << "/auth/check-username";
        QTest::newRow("logout") << Endpoint::Logout << "/auth/logout";
        QTest::newRow("forgot-password") << Endpoint::ForgotPassword << "/auth/forgot-password";
        QTest::newRow("refresh") << Endpoint::Refresh << "/auth/refresh";
        QTest::newRow("transcribe") << Endpoint::Transcribe << "/transcribe";
        QTest::newRow("answer") << Endpoint::Answer << "/answer";
        QTest::newRow("health") << Endpoint::Health << "/health";
        QTest::newRow("reset-password") << Endpoint::ResetPassword << "/auth/reset-password";
    }

    // The server stalls, so only the one endpoint given the 300 ms timeout can finish inside the
    // test's run. Its error must be a transport TimedOut. Refresh and Health report only false and
    // carry no error, so their check stops at the outcome.
    void eachEndpointUsesItsOwnTimeout() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, path);

        const auto slow = std::chrono::milliseconds(5min);
        // The aggregate is initialised by position with eleven values. The switch below then
        // overrides the field for the endpoint under test by name, so this line does not need to
        // know the field order.
        BackendAPIClient::Timeouts timeouts{slow, slow, slow, slow, slow, slow, slow, slow, slow, slow, slow};
        const auto quick = 300ms;
        switch (endpoint) {
        case Endpoint::Signup:
            timeouts.signup = quick;
            break;
        case Endpoint::Login:
            timeouts.login = quick;
            break;
        case Endpoint::GetMe:
            timeouts.me = quick;
            break;
        case Endpoint::CheckUsername:
            timeouts.checkUsername = quick;
            break;
        case Endpoint::Logout:
            timeouts.logout = quick;
            break;
        case Endpoint::ForgotPassword:
            timeouts.forgotPassword = quick;
            break;
        case Endpoint::Refresh:
            timeouts.refresh = quick;
            break;
        case Endpoint::Transcribe:
            timeouts.transcribe = quick;
            break;
        case Endpoint::Answer:
            timeouts.answer = quick;
            break;
        case Endpoint::Health:
            timeouts.health = quick;
            break;
        case Endpoint::ResetPassword:
            timeouts.resetPassword = quick;
            break;
        }
        BackendAPIClient::setCachedJWT("cached-token");
        storeRefreshToken("stored-refresh");
        m_server->script(path, ScriptedReply::stall());

        auto api = client(timeouts);
        const Outcome outcome = run(*api, endpoint);
        // forgotPassword reports nothing, so it alone comes back as ok even though it timed out.
        QCOMPARE(outcome.ok, endpoint == Endpoint::ForgotPassword); // it reports nothing at all
        QCOMPARE(m_server->count(path), 1);
        if (outcome.error) {
            QVERIFY(outcome.error->isTransport());
            QCOMPARE(outcome.error->transport().kind, Kind::TimedOut);
        }
    }

    // --- status handling ---------------------------------------------------------------------

    void onlyStatus200Succeeds_data() {
        // The message column is empty for the bool-only endpoints, whose failure shows only as
        // false. The code column is the HTTP status for signup and login, but 0 for me, transcribe
        // and answer.
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: the call reports false without an error
        QTest::addColumn<int>("code");

        const QByteArray tokens =
            R"({"access_token":"acc","refresh_token":"ref","email":"a@b.c","username":"alice"})";
        // A 201 carrying a full set of tokens still fails, and without a detail the message falls
        // back to "Signup failed".
        QTest::newRow("signup 201") << Endpoint::Signup << "/auth/signup" << 201 << tokens << "Signup failed"
                                    << 201;
        QTest::newRow("signup 201 with detail")
            << Endpoint::Signup << "/auth/signup" << 201 << QByteArray(R"({"detail":"Account pending"})")
            << "Account pending" << 201;
        QTest::newRow("login 204") << Endpoint::Login << "/auth/login" << 204 << QByteArray()
                                   << "Login failed" << 204;
        QTest::newRow("me 201") << Endpoint::GetMe << "/auth/me" << 201 << QByteArray(R"({"email":"a@b.c"})")
                                << "Failed to fetch profile" << 0;
        // transcribe puts the reply body into its failure message, and answer puts the status
        // there.
        QTest::newRow("transcribe 201")
            << Endpoint::Transcribe << "/transcribe" << 201 << QByteArray(R"({"text":"hi"})")
            << R"(Transcription failed: {"text":"hi"})" << 0;
        QTest::newRow("answer 204") << Endpoint::Answer << "/answer" << 204 << QByteArray()
                                    << "Answer request failed: HTTP 204" << 0;
        QTest::newRow("check-username 201") << Endpoint::CheckUsername << "/auth/check-username" << 201
                                            << QByteArray(R"({"available":true})") << QString() << 0;
        QTest::newRow("health 201") << Endpoint::Health << "/health" << 201
                                    << QByteArray(R"({"status":"healthy"})") << QString() << 0;
        QTest::newRow("refresh 201") << Endpoint::Refresh << "/auth/refresh" << 201
                                     << QByteArray(R"({"access_token":"new"})") << QString() << 0;
    }

    void onlyStatus200Succeeds() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, code);

        // The stored refresh token lets the refresh row send its request. The storedJWT check at
        // the end shows that no token in a non-200 reply gets saved.
        storeRefreshToken("stored-refresh");
        m_server->script(path, ScriptedReply::json(status, body));
        auto api = client();
        const Outcome outcome = run(*api, endpoint);
        QVERIFY(!outcome.ok);
        if (message.isEmpty()) {
            QVERIFY(!outcome.error);
        } else {
            QVERIFY(outcome.error && outcome.error->isBackend());
            QCOMPARE(outcome.error->description(), message);
            QCOMPARE(outcome.error->code(), code);
            QCOMPARE(outcome.error->backend().domain, QStringLiteral("BackendAPIClient"));
        }
        QVERIFY(!storedJWT());
    }

    // Both replies are 200, and only the one whose status is "healthy" counts as healthy; the two
    // calls consume the queued replies in order.
    void healthyServer() {
        m_server->script("/health", ScriptedReply::json(200, R"({"status":"healthy"})"));
        m_server->script("/health", ScriptedReply::json(200, R"({"status":"degraded"})"));
        auto api = client();
        QVERIFY(awaitTask(api->checkHealth()));
        QVERIFY(!awaitTask(api->checkHealth()));
    }

    // What the service says about its model and speech engine; anything it leaves out (or gets
    // wrong) stays empty.
    void healthReport_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<QString>("modelStatus");
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("speechEngine");
        QTest::newRow("everything")
            << QByteArray(
                   R"({"status":"healthy","model":{"status":"ok","url":"http://127.0.0.1:11434/v1","name":"llama3"},)"
                   R"("speech":{"engine":"pocketsphinx","status":"ok"}})")
            << true << "ok"
            << "llama3"
            << "pocketsphinx";
        QTest::newRow("no model") << QByteArray(R"({"status":"healthy","model":{"status":"none"}})") << true
                                  << "none"
                                  << ""
                                  << "";
        QTest::newRow("an older service")
            << QByteArray(R"({"status":"healthy","version":"0.1"})") << true << ""
            << ""
            << "";
        QTest::newRow("model of the wrong type")
            << QByteArray(R"({"status":"healthy","model":"ok"})") << true << ""
            << ""
            << "";
        QTest::newRow("not healthy") << QByteArray(R"({"status":"starting","model":{"status":"none"}})")
                                     << false << "none"
                                     << ""
                                     << "";
    }
    // fetchHealth fills each field only when the reply has it with the expected type; a missing or
    // wrongly typed field stays empty. healthy depends on the status alone, not on the model.
    void healthReport() {
        QFETCH(QByteArray, body);
        QFETCH(bool, healthy);
        QFETCH(QString, modelStatus);
        QFETCH(QString, modelName);
        QFETCH(QString, speechEngine);
        m_server->script("/health", ScriptedReply::json(200, body));
        auto api = client();
        const auto health = awaitTask(api->fetchHealth());
        QCOMPARE(health.healthy, healthy);
        QCOMPARE(health.modelStatus, modelStatus);
        QCOMPARE(health.modelName, modelName);
        QCOMPARE(health.speechEngine, speechEngine);
    }

    void newBaseUrlTakesTheNextRequest() {
        ScriptedHttpServer other;
        QVERIFY(other.listen());
        other.script("/health", ScriptedReply::json(200, R"({"status":"healthy"})"));
        m_server->script("/health", ScriptedReply::json(200, R"({"status":"healthy"})"));
        auto api = client();
        // baseURLChanged fires only when the value changes: setting the same URL twice emits once.
        QSignalSpy changed(api.get(), &BackendAPIClient::baseURLChanged);
        QVERIFY(awaitTask(api->checkHealth()));
        api->setBaseURL(other.baseUrl());
        api->setBaseURL(other.baseUrl());
        QCOMPARE(changed.size(), 1);
        // The next request goes to the new server, so each server sees exactly one /health
        // request.
        QVERIFY(awaitTask(api->checkHealth()));
        QCOMPARE(m_server->count("/health"), 1);
        QCOMPARE(other.count("/health"), 1);
    }

    void resetPasswordOutcomes_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("message"); // empty: success
        QTest::addColumn<int>("code");
        QTest::newRow("changed") << ScriptedReply::json(200, R"({"message":"Password updated"})") << "" << 0;
        QTest::newRow("wrong code") << ScriptedReply::json(400,
                                                           R"({"detail":"Invalid or expired reset token"})")
                                    << "Invalid or expired reset token" << 400;
        QTest::newRow("no detail") << ScriptedReply::json(500, "oops") << "Password reset failed" << 500;
        QTest::newRow("201 is no success")
            << ScriptedReply::json(201, "{}") << "Password reset failed" << 201;
    }
    // The error description comes from detail when the body has one, otherwise from "Password
    // reset failed", and the code is the HTTP status. As in the other tables, 201 counts as
    // failure.
    void resetPasswordOutcomes() {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, message);
        QFETCH(int, code);
        // A cached JWT is set on purpose: the request must still go out without an Authorization
        // header, with the reset code and the new password in its JSON body.
        BackendAPIClient::setCachedJWT("cached-token");
        m_server->script("/auth/reset-password", reply);
        auto api = client();
        const auto result = awaitTask(api->resetPassword("the-code", "brand new"));
        QCOMPARE(result.ok(), message.isEmpty());
        if (!result.ok()) {
            QCOMPARE(result.error().description(), message);
            QCOMPARE(result.error().code(), code);
        }
        const auto sent = m_server->requests("/auth/reset-password").first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!sent.hasHeader("Authorization"));
        QCOMPARE(parseBody(sent.body), (QJsonObject{{"token", "the-code"}, {"new_password", "brand new"}}));
    }

    // Only a detail that is a JSON string is used as the message. A list, an object, a missing
    // detail or a body that is not JSON all fall back to the endpoint's generic text.
    void authFailureMessage_data() {
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        QTest::newRow("login detail string")
            << Endpoint::Login << 401 << QByteArray(R"({"detail":"Invalid email or password"})")
            << "Invalid email or password";
        QTest::newRow("login detail list")
            << Endpoint::Login << 422 << QByteArray(R"({"detail":[{"loc":["body","email"],"msg":"bad"}]})")
            << "Login failed";
        QTest::newRow("login detail absent")
            << Endpoint::Login << 500 << QByteArray(R"({"error":"x"})") << "Login failed";
        QTest::newRow("login not JSON")
            << Endpoint::Login << 502 << QByteArray("<html>Bad gateway</html>") << "Login failed";
        QTest::newRow("signup detail string")
            << Endpoint::Signup << 409 << QByteArray(R"({"detail":"Email already registered"})")
            << "Email already registered";
        QTest::newRow("signup detail object")
            << Endpoint::Signup << 409 << QByteArray(R"({"detail":{"x":1}})") << "Signup failed";
    }

    // Whichever message is chosen, the code is always the HTTP status of the reply.
    void authFailureMessage() {
        QFETCH(Endpoint, endpoint);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);

        // Only the login and signup rows are in the table, so anything but Login means the signup
        // path.
        m_server->script(endpoint == Endpoint::Login ? "/auth/login" : "/auth/signup",
                         ScriptedReply::json(status, body));
        auto api = client();
        const Outcome outcome = run(*api, endpoint);
        QVERIFY(outcome.error && outcome.error->isBackend());
        QCOMPARE(outcome.error->description(), message);
        QCOMPARE(outcome.error->code(), status);
    }

    // A reply is valid when it is a JSON object with string access_token and email. refresh_token
    // and username are optional and read as empty when they are missing or not strings.
    void authResponseParsing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<QString>("username");

        QTest::newRow("complete")
            << QByteArray(
                   R"({"access_token":"acc","refresh_token":"ref","email":"a@b.c","username":"alice","extra":1})")
            << true << "ref"
            << "alice";
        QTest::newRow("no refresh token, no username")
            << QByteArray(R"({"access_token":"acc","email":"a@b.c"})") << true << ""
            << "";
        QTest::newRow("username of wrong type")
            << QByteArray(R"({"access_token":"acc","email":"a@b.c","username":7})") << true << ""
            << "";
        QTest::newRow("email missing") << QByteArray(R"({"access_token":"acc"})") << false << ""
                                       << "";
        QTest::newRow("token not a string")
            << QByteArray(R"({"access_token":42,"email":"a@b.c"})") << false << ""
            << "";
        QTest::newRow("array") << QByteArray(R"([{"access_token":"acc","email":"a@b.c"}])") << false << ""
                               << "";
        QTest::newRow("not JSON") << QByteArray("access_token=acc") << false << ""
                                  << "";
        QTest::newRow("empty") << QByteArray() << false << ""
                               << "";
    }

    // A 200 whose body fails this check becomes the error "Invalid auth response format" with code
    // 0, not a success holding empty fields.
    void authResponseParsing() {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(QString, refreshToken);
        QFETCH(QString, username);

        m_server->script("/auth/login", ScriptedReply::json(200, body));
        auto api = client();
        const auto result = awaitTask(api->login("a@b.c", "pw-secret", "DEVICE"));
        QCOMPARE(result.ok(), valid);
        if (valid) {
            QCOMPARE(result.value().accessToken, QStringLiteral("acc"));
            QCOMPARE(result.value().email, QStringLiteral("a@b.c"));
            QCOMPARE(result.value().refreshToken, refreshToken);
            QCOMPARE(result.value().username, username);
        } else {
            QCOMPARE(result.error().description(), QStringLiteral("Invalid auth response format"));
            QCOMPARE(result.error().code(), 0);
        }
    }

    // A 401 gives "Session expired" with code 401. Every other failure, including a 200 that is
    // not a JSON object, gives "Failed to fetch profile" with code 0. A sparse 200 succeeds with
    // empty fields.
    void getMeOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: success
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");

        QTest::newRow("profile") << 200 << QByteArray(R"({"email":"a@b.c","username":"alice"})") << QString()
                                 << 0 << "a@b.c"
                                 << "alice";
        QTest::newRow("sparse profile") << 200 << QByteArray("{}") << QString() << 0 << ""
                                        << "";
        QTest::newRow("401") << 401 << QByteArray(R"({"detail":"expired"})") << "Session expired" << 401 << ""
                             << "";
        QTest::newRow("403") << 403 << QByteArray(R"({"detail":"forbidden"})") << "Failed to fetch profile"
                             << 0 << ""
                             << "";
        QTest::newRow("200 not an object") << 200 << QByteArray("[1]") << "Failed to fetch profile" << 0 << ""
                                           << "";
        QTest::newRow("500") << 500 << QByteArray() << "Failed to fetch profile" << 0 << ""
                             << "";
    }

    void getMeOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(QString, email);
        QFETCH(QString, username);

        m_server->script("/auth/me", ScriptedReply::json(status, body));
        auto api = client();
        const auto result = awaitTask(api->getMe("explicit-token"));
        // getMe never tries a refresh on its own, even after a 401; recovering from that is left
        // to the caller, as AuthManager's restore does.
        QCOMPARE(m_server->count("/auth/refresh"), 0);
        if (message.isEmpty()) {
            QVERIFY(result.ok());
            QCOMPARE(result.value().email, email);
            QCOMPARE(result.value().username, username);
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(result.error().description(), message);
            QCOMPARE(result.error().code(), code);
        }
    }

    void checkUsernameEncodesTheName_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("plain") << "alice_01" << QByteArray("username=alice_01");
        QTest::newRow("space") << "al ice" << QByteArray("username=al%20ice");
        // Characters that would split or end a query are percent-encoded: "a&b+c=d#e" becomes
        // a%26b%2Bc%3Dd%23e. Non-ASCII text is encoded as UTF-8 bytes, so ë becomes %C3%AB.
        QTest::newRow("query delimiters") << "a&b+c=d#e" << QByteArray("username=a%26b%2Bc%3Dd%23e");
        QTest::newRow("non-ASCII") << QString::fromUtf8("zoë/") << QByteArray("username=zo%C3%AB%2F");
    }

    void checkUsernameEncodesTheName() {
        QFETCH(QString, username);
        QFETCH(QByteArray, query);
        m_server->script("/auth/check-username", ScriptedReply::json(200, R"({"available":true})"));
        auto api = client();
        const auto result = awaitTask(api->checkUsername(username));
        QVERIFY(result.ok());
        QVERIFY(result.value().available);
        QCOMPARE(m_server->count("/auth/check-username"), 1);
        // requests() without a path returns every recorded request, and the check above has
        // confirmed there was only one.
        QCOMPARE(m_server->requests().first().query, query);
        // mid(9) drops the nine characters of "username=", and decoding the rest must give back
        // the exact name that was passed in.
        QCOMPARE(QUrl::fromPercentEncoding(query.mid(9)), username);
    }

    // available is true only for a 200 whose JSON has the boolean true. A string "true", a missing
    // field, a body that is not JSON or a 404 all read as unavailable. reason is read from reason,
    // and rule from a string detail.
    void checkUsernameResults_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("rule");
        QTest::newRow("available") << 200 << QByteArray(R"({"available":true})") << true << ""
                                   << "";
        QTest::newRow("taken") << 200 << QByteArray(R"({"available":false,"reason":"taken"})") << false
                               << "taken"
                               << "";
        QTest::newRow("taken, no reason") << 200 << QByteArray(R"({"available":false})") << false << ""
                                          << "";
        QTest::newRow("invalid") << 200
                                 << QByteArray(
                                        R"({"available":false,"reason":"invalid","detail":"3-32 letters"})")
                                 << false << "invalid"
                                 << "3-32 letters";
        QTest::newRow("invalid, rule not a string")
            << 200 << QByteArray(R"({"available":false,"reason":"invalid","detail":["x"]})") << false
            << "invalid"
            << "";
        QTest::newRow("string true") << 200 << QByteArray(R"({"available":"true"})") << false << ""
                                     << "";
        QTest::newRow("missing") << 200 << QByteArray(R"({})") << false << ""
                                 << "";
        QTest::newRow("not JSON") << 200 << QByteArray("yes") << false << ""
                                  << "";
        QTest::newRow("404") << 404 << QByteArray(R"({"available":true})") << false << ""
                             << "";
    }

    void checkUsernameResults() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, available);
        QFETCH(QString, reason);
        QFETCH(QString, rule);
        m_server->script("/auth/check-username", ScriptedReply::json(status, body));
        auto api = client();
        const auto result = awaitTask(api->checkUsername("alice"));
        // checkUsername returns a value with no error for every one of these statuses and bodies;
        // failure shows only as available == false.
        QVERIFY(result.ok());
        QCOMPARE(result.value().available, available);
        QCOMPARE(result.value().reason, reason);
        QCOMPARE(result.value().rule, rule);
    }

    // --- refresh -----------------------------------------------------------------------------

    void refreshStoresTokens_data() {
        // On success the new access token goes to both the keychain and the cache, and the refresh
        // token is replaced only by a non-empty new one. When the refresh fails nothing is stored
        // and the cache keeps old-access.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QString>("accessToken"); // empty: nothing stored, cache untouched
        QTest::addColumn<QString>("refreshToken");

        QTest::newRow("rotation") << 200
                                  << QByteArray(
                                         R"({"access_token":"new-access","refresh_token":"new-refresh"})")
                                  << true << "new-access"
                                  << "new-refresh";
        QTest::newRow("empty refresh token keeps the old one")
            << 200 << QByteArray(R"({"access_token":"new-access","refresh_token":""})") << true
            << "new-access"
            << "old-refresh";
        QTest::newRow("no refresh token keeps the old one")
            << 200 << QByteArray(R"({"access_token":"new-access"})") << true << "new-access"
            << "old-refresh";
        QTest::newRow("no access token")
            << 200 << QByteArray(R"({"refresh_token":"new-refresh"})") << false << ""
            << "old-refresh";
        QTest::newRow("malformed") << 200 << QByteArray("{\"access_token\":") << false << ""
                                   << "old-refresh";
        QTest::newRow("rejected") << 401 << QByteArray(R"({"detail":"Invalid refresh token"})") << false << ""
                                  << "old-refresh";
    }

    void refreshStoresTokens() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refreshed);
        QFETCH(QString, accessToken);
        QFETCH(QString, refreshToken);

        storeRefreshToken("old-refresh");
        BackendAPIClient::setCachedJWT("old-access");
        m_server->script("/auth/refresh", ScriptedReply::json(status, body));
        LogCapture log;
        auto api = client();
        QCOMPARE(awaitTask(api->refreshIfPossible()), refreshed);

        // value(0) returns a default request instead of asserting when none was recorded.
        const auto request = m_server->requests("/auth/refresh").value(0);
        // The refresh request carries the stored refresh token in its body, never as an
        // Authorization header.
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(parseBody(request.body), (QJsonObject{{"refresh_token", "old-refresh"}}));
        QCOMPARE(storedRefreshToken(), std::optional<QString>(refreshToken));
        QCOMPARE(log.contains("✅ Token silently refreshed"), refreshed);
        if (refreshed) {
            QCOMPARE(storedJWT(), std::optional<QString>(accessToken));
            QCOMPARE(BackendAPIClient::cachedJWT(), std::optional<QString>(accessToken));
        } else {
            QVERIFY(!storedJWT());
            QCOMPARE(BackendAPIClient::cachedJWT(), std::optional<QString>("old-access"));
        }
    }

    // With no refresh token stored, or an empty one, refreshIfPossible returns false without
    // sending anything.
    void refreshWithoutStoredTokenSendsNothing() {
        auto api = client();
        QVERIFY(!awaitTask(api->refreshIfPossible()));
        storeRefreshToken("");
        QVERIFY(!awaitTask(api->refreshIfPossible()));
        QCOMPARE(m_server->requests().size(), 0);
    }

    // --- refresh-and-retry on transcribe and answer ---------------------------------------------

    void retryAfterRefresh_data() {
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("retryLine");
        QTest::newRow("transcribe") << Endpoint::Transcribe << "/transcribe"
                                    << "🔄 Token refreshed mid-session, retrying transcription";
        QTest::newRow("answer") << Endpoint::Answer << "/answer"
                                << "🔄 Token refreshed mid-session, retrying answer request";
    }

    void retryAfterRefresh() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, path);
        QFETCH(QString, retryLine);

        // The cached token is refused once. The client refreshes with old-refresh, stores
        // fresh-refresh, then sends the request again with fresh-access and the same body.
        BackendAPIClient::setCachedJWT("expired-access");
        storeRefreshToken("old-refresh");
        m_server->script(path, ScriptedReply::json(401, R"({"detail":"Token expired"})"));
        // The retried answer needs a stream reply, because getAnswer reads the body as server-sent
        // events; transcribe needs a JSON body with text.
        m_server->script(path, endpoint == Endpoint::Answer ? ScriptedReply::stream({{sse({"ok"})}})
                                                            : ScriptedReply::json(200, R"({"text":"ok"})"));
        m_server->script(
            "/auth/refresh",
            ScriptedReply::json(200, R"({"access_token":"fresh-access","refresh_token":"fresh-refresh"})"));
        LogCapture log;
        auto api = client();
        const Outcome outcome = run(*api, endpoint);

        QVERIFY(outcome.ok);
        const auto requests = m_server->requests(path);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer expired-access"));
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer fresh-access"));
        // The retry resends the first request's body byte for byte.
        QCOMPARE(requests.at(1).body, requests.at(0).body);
        QCOMPARE(m_server->count("/auth/refresh"), 1);
        QVERIFY(log.contains(retryLine));
        QCOMPARE(storedRefreshToken(), std::optional<QString>("fresh-refresh"));
    }

    // Uses the same two endpoint rows as retryAfterRefresh.
    void secondUnauthorizedEndsTheCall_data() { retryAfterRefresh_data(); }

    void secondUnauthorizedEndsTheCall() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, path);

        BackendAPIClient::setCachedJWT("expired-access");
        storeRefreshToken("old-refresh");
        // Only one reply is queued for the path. The test requires the call to end with the
        // session-expired error and code 401 after two requests, with just one refresh between
        // them.
        m_server->script(path, ScriptedReply::json(401, R"({"detail":"Token expired"})"));
        m_server->script("/auth/refresh", ScriptedReply::json(200, R"({"access_token":"fresh-access"})"));
        auto api = client();
        const Outcome outcome = run(*api, endpoint);

        QVERIFY(outcome.error && outcome.error->isBackend());
        QCOMPARE(outcome.error->description(), QStringLiteral("Session expired. Please log in again."));
        QCOMPARE(outcome.error->code(), 401);
        QCOMPARE(m_server->count(path), 2);
        QCOMPARE(m_server->count("/auth/refresh"), 1);
    }

    // Calls that meet an expired token together renew it once: the refresh token is spent by one
    // request, and every call goes on with the new access token.
    void concurrentRefreshesShareOneRequest() {
        storeRefreshToken("old-refresh");
        m_server->script(
            "/auth/refresh",
            ScriptedReply::json(200, R"({"access_token":"fresh-access","refresh_token":"fresh-refresh"})"));
        auto api = client();
        QSignalSpy settled(api.get(), &BackendAPIClient::refreshSettled);
        std::array<std::optional<bool>, 3> results;
        for (auto& result : results)
            keep(api->refreshIfPossible(), &result);
        QTRY_VERIFY(std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }));
        for (const auto& result : results)
            QCOMPARE(result, std::optional<bool>(true));
        QCOMPARE(m_server->count("/auth/refresh"), 1);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(storedRefreshToken(), std::optional<QString>("fresh-refresh"));

        // The next refresh is a new one, with the rotated token.
        QVERIFY(awaitTask(api->refreshIfPossible()));
        QCOMPARE(m_server->count("/auth/refresh"), 2);
        QCOMPARE(parseBody(m_server->requests("/auth/refresh").at(1).body),
                 (QJsonObject{{"refresh_token", "fresh-refresh"}}));
    }

    // A transcription and an answer (and one more) all get 401 for the same expired token:
    // one refresh, and each call is sent again with the new token.
    void concurrentUnauthorizedCallsRetryAfterOneRefresh() {
        BackendAPIClient::setCachedJWT("expired-access");
        storeRefreshToken("old-refresh");
        // Both transcriptions get 401 for the expired token. After the one shared refresh, each
        // transcription and the answer is sent again with fresh-access.
        for (int i = 0; i < 2; ++i)
            m_server->script("/transcribe", ScriptedReply::json(401, R"({"detail":"Token expired"})"));
        m_server->script("/transcribe", ScriptedReply::json(200, R"({"text":"ok"})"));
        m_server->script("/answer", ScriptedReply::json(401, R"({"detail":"Token expired"})"));
        m_server->script("/answer", ScriptedReply::stream({{sse({"ok"})}}));
        m_server->script(
            "/auth/refresh",
            ScriptedReply::json(200, R"({"access_token":"fresh-access","refresh_token":"fresh-refresh"})"));
        auto api = client();
        std::optional<ApiResult<QString>> first;
        std::optional<ApiResult<QString>> second;
        std::optional<ApiResult<void>> answer;
        keep(api->transcribe("RIFFone", "en"), &first);
        keep(api->transcribe("RIFFtwo", "en"), &second);
        BackendAPIClient::AnswerRequest request;
        request.question = "Why?";
        keep(api->getAnswer(request, [](const QString&) {}), &answer);
        QTRY_VERIFY(first && second && answer);
        QVERIFY(first->ok());
        QVERIFY(second->ok());
        QVERIFY(answer->ok());
        QCOMPARE(m_server->count("/auth/refresh"), 1);
        // The fresh-token requests are counted per path: two transcription retries and one answer
        // retry.
        for (const QString& path : {QStringLiteral("/transcribe"), QStringLiteral("/answer")}) {
            int fresh = 0;
            for (const auto& sent : m_server->requests(path))
                fresh += sent.header("Authorization") == "Bearer fresh-access" ? 1 : 0;
            QCOMPARE(fresh, path == QLatin1String("/answer") ? 1 : 2);
        }
    }

    // Only the service's refusal (or having nothing to renew with) ends the session for good.
    void refusedRefreshSaysTheSessionExpired_data() {
        // sessionExpired fires when the service refuses the refresh with 401, or when there is no
        // refresh token to send. A 500, a dropped connection or a successful refresh leave it
        // silent.
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dropConnection");
        QTest::addColumn<bool>("expired");
        QTest::newRow("refused") << "old-refresh" << 401 << false << true;
        QTest::newRow("no refresh token stored") << "" << 0 << false << true;
        QTest::newRow("service error") << "old-refresh" << 500 << false << false;
        QTest::newRow("connection dropped") << "old-refresh" << 0 << true << false;
        QTest::newRow("renewed") << "old-refresh" << 200 << false << false;
    }
    void refusedRefreshSaysTheSessionExpired() {
        QFETCH(QString, storedToken);
        QFETCH(int, status);
        QFETCH(bool, dropConnection);
        QFETCH(bool, expired);
        storeRefreshToken(storedToken);
        m_server->script("/auth/refresh",
                         dropConnection ? ScriptedReply::close()
                                        : ScriptedReply::json(status, R"({"access_token":"fresh-access"})"));
        auto api = client();
        QSignalSpy sessionExpired(api.get(), &BackendAPIClient::sessionExpired);
        // refreshIfPossible returns true only for the 200 row.
        QCOMPARE(awaitTask(api->refreshIfPossible()), status == 200);
        QCOMPARE(sessionExpired.size(), expired ? 1 : 0);
    }

    void unauthorizedWithoutRefreshToken_data() { retryAfterRefresh_data(); }

    // No token is stored or cached, so a 401 ends the call at once with the session-expired error
    // and code 401, and no refresh is sent.
    void unauthorizedWithoutRefreshToken() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, path);

        m_server->script(path, ScriptedReply::json(401, R"({"detail":"Not authenticated"})"));
        auto api = client();
        const Outcome outcome = run(*api, endpoint);

        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->description(), QStringLiteral("Session expired. Please log in again."));
        QCOMPARE(outcome.error->code(), 401);
        // friendlyMessage hands back the backend error's own description.
        QCOMPARE(BackendAPIClient::friendlyMessage(*outcome.error),
                 QStringLiteral("Session expired. Please log in again."));
        QCOMPARE(m_server->count("/auth/refresh"), 0);
        // Without any token the request went out unauthorised.
        QVERIFY(!m_server->requests(path).first().hasHeader("Authorization"));
    }

    // --- transcribe ------------------------------------------------------------------------------

    void transcribeOutcomes_data() {
        // The text column holds the transcription on success and the full error description on
        // failure. A 200 without a string text fails with the raw body appended, and a body that
        // is not UTF-8 is reported as "Unknown error".
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text"); // the transcription, or the error message

        QTest::newRow("text") << 200 << QByteArray(R"({"text":"  Tell me about yourself. ","lang":"en"})")
                              << true << "  Tell me about yourself. ";
        QTest::newRow("empty text") << 200 << QByteArray(R"({"text":""})") << true << "";
        QTest::newRow("no text") << 200 << QByteArray(R"({"result":"x"})") << false
                                 << R"(Transcription failed: {"result":"x"})";
        QTest::newRow("text not a string")
            << 200 << QByteArray(R"({"text":5})") << false << R"(Transcription failed: {"text":5})";
        QTest::newRow("500 plain text")
            << 500 << QByteArray("model crashed") << false << "Transcription failed: model crashed";
        QTest::newRow("500 not UTF-8")
            << 500 << QByteArray("\xff\xfe\xfd") << false << "Transcription failed: Unknown error";
    }

    void transcribeOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, text);

        // ScriptedReply::text sends the body as given, so the rows that are not JSON reach the
        // client unchanged.
        m_server->script("/transcribe", ScriptedReply::text(status, body));
        LogCapture log;
        auto api = client();
        // The log reports the audio size in bytes (1234), and on success it reports the
        // transcription length in characters.
        const QByteArray wav(1234, 'w');
        const auto result = awaitTask(api->transcribe(wav, "de"));

        QCOMPARE(result.ok(), ok);
        // The text is returned exactly as sent, including its leading and trailing spaces.
        QCOMPARE(ok ? result.value() : result.error().description(), text);
        QVERIFY(log.contains("📤 Sending transcription request (1234 bytes)"));
        if (ok)
            QVERIFY(log.contains(QStringLiteral("✅ Transcription: %1 chars").arg(text.size())));
        const QJsonObject sent = parseBody(m_server->requests("/transcribe").first().body);
        // The body has exactly two keys: the Base64 audio, which decodes back to the original
        // bytes, and the language.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(QByteArray::fromBase64(sent.value("audio_base64").toString().toLatin1()), wav);
        QCOMPARE(sent.value("language").toString(), QStringLiteral("de"));
    }

    // --- answer stream ---------------------------------------------------------------------------

    void answerRequestBody_data() {
        QTest::addColumn<bool>("withOptionals");
        QTest::newRow("defaults only") << false;
        QTest::newRow("every field") << true;
    }

    // The defaults are always sent. context, settings_resume_text, settings_name and images appear
    // only when set, so in the defaults row the body matches the bare defaults exactly.
    void answerRequestBody() {
        QFETCH(bool, withOptionals);
        m_server->script("/answer", ScriptedReply::stream({{sse({})}}));
        BackendAPIClient::AnswerRequest request;
        request.question = "Explain RAII";
        QJsonObject expected{{"question", "Explain RAII"}, {"is_coding_mode", false},
                             {"is_introduction", false},   {"interview_canon", ""},
                             {"recent_context", ""},       {"project_context", ""},
                             {"coding_language", "Python"}};
        if (withOptionals) {
            request.context = QJsonObject{{"resume", QJsonObject{{"name", "Ann"}}}, {"years", 7}};
            request.isCodingMode = true;
            request.isIntroduction = true;
            request.interviewCanon = "canon";
            request.recentContext = "recent";
            request.projectContext = "project";
            request.codingLanguage = "C++";
            request.settingsResumeText = "resume text";
            request.settingsName = ""; // an empty text is still sent
            request.images = {"aW1nMQ==", "aW1nMg=="};
            expected = QJsonObject{{"question", "Explain RAII"},
                                   {"is_coding_mode", true},
                                   {"is_introduction", true},
                                   {"interview_canon", "canon"},
                                   {"recent_context", "recent"},
                                   {"project_context", "project"},
                                   {"coding_language", "C++"},
                                   {"context", *request.context},
                                   {"settings_resume_text", "resume text"},
                                   {"settings_name", ""},
                                   {"images", QJsonArray{"aW1nMQ==", "aW1nMg=="}}};
        }
        LogCapture log;
        auto api = client();
        QVERIFY(awaitTask(api->getAnswer(request, [](const QString&) {})).ok());
        QCOMPARE(parseBody(m_server->requests("/answer").first().body), expected);
        // q: 12 chars is the length of "Explain RAII"; images counts the entries in
        // request.images.
        QVERIFY(log.contains(
            QStringLiteral("📤 Sending streaming answer request (coding: %1, q: 12 chars, images: %2)")
                .arg(withOptionals ? "true" : "false")
                .arg(withOptionals ? 2 : 0)));
    }

    // The body is split into lines at LF, CR or CRLF, even when a line is cut across pieces. Only
    // lines starting "data: " count, and each payload is decoded as a JSON string. "data: [DONE]"
    // ends the stream with a completion log line, and "[ERROR: ...]" ends it with that text as the
    // error.
    void streams_data() {
        QTest::addColumn<ByteList>("pieces");
        QTest::addColumn<QStringList>("fragments");
        QTest::addColumn<QString>("error");      // empty: the call succeeds
        QTest::addColumn<QString>("completion"); // the completion line, or empty when none is due

        const QString none;
        QTest::newRow("LF") << ByteList{"data: \"Hel\"\ndata: \"lo\"\ndata: [DONE]\n"}
                            << QStringList{"Hel", "lo"} << none << "✅ Streaming complete: 5 chars";
        QTest::newRow("CR") << ByteList{"data: \"Hel\"\rdata: \"lo\"\rdata: [DONE]\r"}
                            << QStringList{"Hel", "lo"} << none << "✅ Streaming complete: 5 chars";
        QTest::newRow("CRLF") << ByteList{"data: \"Hel\"\r\ndata: \"lo\"\r\n\r\ndata: [DONE]\r\n"}
                              << QStringList{"Hel", "lo"} << none << "✅ Streaming complete: 5 chars";
        QTest::newRow("lines split across pieces")
            << ByteList{"data: \"He", "l\"\r", "\ndata: \"lo\"", "\n", "data: [DO", "NE]\n"}
            << QStringList{"Hel", "lo"} << none << "✅ Streaming complete: 5 chars";
        // Without the space after the colon the line is no terminator, so "b" still arrives and no
        // completion line is logged.
        QTest::newRow("DONE without space is no end")
            << ByteList{"data: \"a\"\ndata:[DONE]\ndata: \"b\"\n"} << QStringList{"a", "b"} << none << none;
        // Fragments after the ERROR line are not delivered, and the error carries code 0.
        QTest::newRow("ERROR after fragments")
            << ByteList{"data: \"a\"\ndata: \"b\"\n", "data: [ERROR: upstream model failed]\ndata: \"c\"\n"}
            << QStringList{"a", "b"} << "[ERROR: upstream model failed]" << none;
        QTest::newRow("undecodable chunk skipped")
            << ByteList{"data: bare text\ndata: \"ok\"\ndata: [DONE]\n"} << QStringList{"ok"} << none
            << "✅ Streaming complete: 2 chars";
        // JSON escapes are decoded before counting: line1\nline2 is 11 characters and é is 1,
        // giving 12.
        QTest::newRow("escaped newline and unicode")
            << ByteList{"data: \"line1\\nline2\"\ndata: \"\\u00e9\"\ndata: [DONE]\n"}
            << QStringList{"line1\nline2", QString::fromUtf8("é")} << none
            << "✅ Streaming complete: 12 chars";
        QTest::newRow("other lines ignored")
            << ByteList{": keep-alive\nevent: message\nid: 3\ndata \"x\"\n\ndata: \"y\"\ndata: [DONE]\n"}
            << QStringList{"y"} << none << "✅ Streaming complete: 1 chars";
        // A stream that closes without DONE, or an empty body, still succeeds, but without the
        // completion line.
        QTest::newRow("ends without DONE")
            << ByteList{"data: \"a\"\ndata: \"b\""} << QStringList{"a", "b"} << none << none;
        QTest::newRow("empty body") << ByteList{""} << QStringList{} << none << none;
    }

    void streams() {
        QFETCH(ByteList, pieces);
        QFETCH(QStringList, fragments);
        QFETCH(QString, error);
        QFETCH(QString, completion);

        QList<StreamPiece> timed;
        // Each piece is scripted with 15 as its delay, so the pieces arrive separately and the
        // line splitting is exercised across reads.
        for (const QByteArray& piece : pieces)
            timed.append({piece, 15});
        m_server->script("/answer", ScriptedReply::stream(timed));
        LogCapture log;
        auto api = client();
        QStringList received;
        BackendAPIClient::AnswerRequest request;
        request.question = "q";
        const auto result = awaitTask(api->getAnswer(request, [&](const QString& f) { received.append(f); }));

        QCOMPARE(received, fragments);
        QCOMPARE(result.ok(), error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(result.error().description(), error);
            QCOMPARE(result.error().code(), 0);
        }
        if (!completion.isEmpty())
            QVERIFY(log.contains(completion));
        else
            QVERIFY(!log.anyContains("✅ Streaming complete"));
        // Only this row checks the warning logged for a data line that is not a JSON string.
        if (QTest::currentDataTag() == QByteArray("undecodable chunk skipped"))
            QVERIFY(log.contains("⚠️ Failed to decode chunk: bare text"));
    }

    // A non-200 answer fails with the status in its message and never hands the streamed fragments
    // to onChunk.
    void answerNon200DoesNotReadTheBody() {
        m_server->script("/answer", ScriptedReply::stream({{sse({"leaked"})}}, 500));
        auto api = client();
        QStringList received;
        BackendAPIClient::AnswerRequest request;
        request.question = "q";
        const auto result = awaitTask(api->getAnswer(request, [&](const QString& f) { received.append(f); }));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().description(), QStringLiteral("Answer request failed: HTTP 500"));
        QVERIFY(received.isEmpty());
    }

    void streamCutOffMidwayFailsAfterItsFragments() {
        // dropAfterPieces makes the server cut the connection after the last piece, without a
        // clean end. The fragments already sent are delivered, then the call fails with
        // NetworkConnectionLost.
        ScriptedReply cut = ScriptedReply::stream({{"data: \"a\"\n", 0}, {"data: \"b\"\n", 20}});
        cut.dropAfterPieces = true;
        m_server->script("/answer", cut);
        auto api = client();
        QStringList received;
        BackendAPIClient::AnswerRequest request;
        request.question = "q";
        const auto result = awaitTask(api->getAnswer(request, [&](const QString& f) { received.append(f); }));
        QCOMPARE(received, (QStringList{"a", "b"}));
        QVERIFY(!result.ok());
        QVERIFY(result.error().isTransport());
        QCOMPARE(result.error().transport().kind, Kind::NetworkConnectionLost);
    }

    // The server holds the second piece back until the first fragment has reached onChunk, or
    // for five seconds. A client that buffered the body would see both fragments only after that.
    void fragmentsArriveWhileTheServerStillSends() {
        m_server->script(
            "/answer", ScriptedReply::stream(
                           {{"data: \"first\"\n", 0}, {"data: \"second\"\n", 5000}, {"data: [DONE]\n", 0}}));
        auto api = client();
        QList<int> piecesSentAtChunk;
        BackendAPIClient::AnswerRequest request;
        request.question = "q";
        // piecesSent at the first onChunk must be 1, which shows the fragment arrived before the
        // server sent anything more; proceed then releases the held piece.
        const auto result = awaitTask(api->getAnswer(request, [&](const QString&) {
            piecesSentAtChunk.append(m_server->piecesSent());
            m_server->proceed();
        }));
        QVERIFY(result.ok());
        QCOMPARE(piecesSentAtChunk.size(), 2);
        QCOMPARE(piecesSentAtChunk.first(), 1);
    }

    // The second piece is due only after 10 s. Cancelling 10 ms after the first fragment has to
    // end the call early with a cancelled error, having delivered only "first".
    void cancellingEndsTheStream() {
        m_server->script("/answer",
                         ScriptedReply::stream({{"data: \"first\"\n", 0}, {"data: \"second\"\n", 10000}}));
        auto api = client();
        CancelToken cancel;
        QStringList received;
        BackendAPIClient::AnswerRequest request;
        request.question = "q";
        const auto result = awaitTask(api->getAnswer(
                                          request,
                                          [&](const QString& f) {
                                              received.append(f);
                                              // The timer lambda captures a copy of cancel, so the
                                              // test relies on copies of a CancelToken sharing one
                                              // cancellation state.
                                              QTimer::singleShot(10, [cancel]() { cancel.cancel(); });
                                          },
                                          cancel),
                                      5000);
        QVERIFY(!result.ok());
        QVERIFY(result.error().isCancelled());
        QCOMPARE(received, QStringList{"first"});
    }

    // A token already cancelled when the call starts stops it before any request is sent.
    void cancelledBeforeSendingSendsNothing() {
        auto api = client();
        CancelToken cancel;
        cancel.cancel();
        const auto result = awaitTask(api->transcribe("RIFF", "en", cancel));
        QVERIFY(result.error().isCancelled());
        QCOMPARE(m_server->requests().size(), 0);
    }

    // --- transport failures -----------------------------------------------------------------------

    void transportFailures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("friendly");

        QTest::newRow("closed port") << "closed" << Kind::CannotConnectToHost
                                     << "Cannot reach ZazizeRU server. Try again in a moment.";
        QTest::newRow("unresolvable host") << "unresolvable" << Kind::CannotFindHost
                                           << "Cannot reach ZazizeRU server. Try again in a moment.";
        QTest::newRow("stalled server")
            << "stall" << Kind::TimedOut << "Request timed out. Check your connection and try again.";
        QTest::newRow("connection dropped")
            << "drop" << Kind::NetworkConnectionLost << "No internet connection. Please check your network.";
    }

    // The scenario picks the failure: a closed port, a host under the .invalid domain, which never
    // resolves, a server that stalls past the 300 ms check-username timeout, or one that closes
    // the connection. Each must map to its TransportError kind and friendly text.
    void transportFailures() {
        QFETCH(QString, scenario);
        QFETCH(Kind, kind);
        QFETCH(QString, friendly);

        QString base = m_server->baseUrl();
        if (scenario == "closed")
            base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        else if (scenario == "unresolvable")
            base = QStringLiteral("http://zazizeru-nowhere.invalid");
        else if (scenario == "stall")
            m_server->script("/auth/check-username", ScriptedReply::stall());
        else
            m_server->script("/auth/check-username", ScriptedReply::close());

        BackendAPIClient::Timeouts timeouts;
        timeouts.checkUsername = 300ms;
        BackendAPIClient api(base, timeouts);
        const auto result = awaitTask(api.checkUsername("alice"));
        QVERIFY(!result.ok());
        QVERIFY(result.error().isTransport());
        QCOMPARE(result.error().transport().kind, kind);
        QCOMPARE(BackendAPIClient::friendlyMessage(result.error()), friendly);
    }

    // forgotPassword returns nothing, and it finishes whether the host cannot be reached or
    // answers 500. Only the second call reaches the server.
    void forgotPasswordIgnoresEveryOutcome() {
        BackendAPIClient unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        awaitTask(unreachable.forgotPassword("a@b.c"));
        m_server->script("/auth/forgot-password", ScriptedReply::json(500, "{}"));
        auto api = client();
        awaitTask(api->forgotPassword("a@b.c"));
        QCOMPARE(m_server->count("/auth/forgot-password"), 1);
    }

    // logout treats any HTTP reply, even a 500, as success, but still reports a failure to connect
    // as a transport error.
    void logoutIgnoresTheReply() {
        m_server->script("/auth/logout", ScriptedReply::json(500, R"({"detail":"boom"})"));
        auto api = client();
        QVERIFY(awaitTask(api->logout("explicit-token")).ok());
        BackendAPIClient unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const auto failed = awaitTask(unreachable.logout("explicit-token"));
        QVERIFY(!failed.ok() && failed.error().isTransport());
    }

    // --- URLs and credentials ----------------------------------------------------------------------

    void unparseableBaseUrl_data() {
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QString>("message"); // empty: the call ends silently
        QTest::newRow("signup") << Endpoint::Signup << "Invalid signup URL";
        QTest::newRow("login") << Endpoint::Login << "Invalid login URL";
        QTest::newRow("me") << Endpoint::GetMe << "Invalid URL";
        QTest::newRow("check-username") << Endpoint::CheckUsername << "Invalid URL";
        QTest::newRow("transcribe") << Endpoint::Transcribe << "Invalid transcribe URL";
        QTest::newRow("answer") << Endpoint::Answer << "Invalid answer URL";
        QTest::newRow("refresh") << Endpoint::Refresh << QString();
        QTest::newRow("health") << Endpoint::Health << QString();
        QTest::newRow("forgot-password") << Endpoint::ForgotPassword << QString();
        QTest::newRow("reset-password") << Endpoint::ResetPassword << "Invalid URL";
    }

    // The base URL cannot be parsed. The calls that return errors report an endpoint-specific
    // "Invalid ... URL" message with code 0, while refresh, health and forgotPassword end with no
    // error at all.
    void unparseableBaseUrl() {
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, message);
        storeRefreshToken("stored-refresh");
        BackendAPIClient api("http://exa mple.com:port");
        const Outcome outcome = run(api, endpoint);
        if (message.isEmpty()) {
            QVERIFY(!outcome.error);
        } else {
            QVERIFY(outcome.error && outcome.error->isBackend());
            QCOMPARE(outcome.error->description(), message);
            QCOMPARE(outcome.error->code(), 0);
        }
    }

    void credentialsNeverGoToRemotePlainHttp_data() {
        QTest::addColumn<Endpoint>("endpoint");
        QTest::newRow("me") << Endpoint::GetMe;
        QTest::newRow("logout") << Endpoint::Logout;
        QTest::newRow("transcribe") << Endpoint::Transcribe;
        QTest::newRow("answer") << Endpoint::Answer;
        QTest::newRow("login") << Endpoint::Login;
        QTest::newRow("signup") << Endpoint::Signup;
        QTest::newRow("refresh") << Endpoint::Refresh;
        QTest::newRow("new password") << Endpoint::ResetPassword;
    }

    // Plain HTTP to a host that is not loopback is refused for every call that carries a token or
    // credentials, with a backend error mentioning "unencrypted HTTP". Refresh can only report
    // false, so its error is not checked.
    void credentialsNeverGoToRemotePlainHttp() {
        QFETCH(Endpoint, endpoint);
        BackendAPIClient::setCachedJWT("cached-token");
        storeRefreshToken("stored-refresh");
        // A documentation address: nothing listens there, so any attempt would hang or fail as transport.
        BackendAPIClient api("http://192.0.2.10:8787");
        const Outcome outcome = run(api, endpoint);
        QVERIFY(!outcome.ok);
        if (endpoint != Endpoint::Refresh) {
            QVERIFY(outcome.error && outcome.error->isBackend());
            QVERIFY(outcome.error->description().contains("unencrypted HTTP"));
        }
    }

    void loopbackNamesMayCarryTokens_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("localhost") << "localhost";
        QTest::newRow("127.0.0.1") << "127.0.0.1";
    }

    // Both loopback names may carry a bearer token over plain HTTP, and the header reaches the
    // server unchanged.
    void loopbackNamesMayCarryTokens() {
        QFETCH(QString, host);
        m_server->script("/auth/me", ScriptedReply::json(200, R"({"email":"a@b.c"})"));
        BackendAPIClient api(QStringLiteral("http://%1:%2").arg(host).arg(m_server->port()));
        const auto result = awaitTask(api.getMe("explicit-token"));
        QVERIFY(result.ok());
        QCOMPARE(m_server->requests("/auth/me").first().header("Authorization"),
                 QByteArray("Bearer explicit-token"));
    }

    // A cached token that is set but empty still produces an Authorization header, recorded as
    // "Bearer", whereas having no token at all sends none, as unauthorizedWithoutRefreshToken
    // shows.
    void emptyCachedTokenStillAuthorises() {
        BackendAPIClient::setCachedJWT("");
        m_server->script("/transcribe", ScriptedReply::json(200, R"({"text":"x"})"));
        auto api = client();
        QVERIFY(awaitTask(api->transcribe("RIFF")).ok());
        QCOMPARE(m_server->requests("/transcribe").first().header("Authorization"), QByteArray("Bearer"));
        QVERIFY(m_server->requests("/transcribe").first().hasHeader("Authorization"));
    }

    // --- pure helpers --------------------------------------------------------------------------------

    void extractDetail_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("present");
        QTest::newRow("string") << QByteArray(R"({"detail":"Username taken"})") << "Username taken" << true;
        QTest::newRow("empty string") << QByteArray(R"({"detail":""})") << "" << true;
        QTest::newRow("list of objects") << QByteArray(R"({"detail":[{"msg":"bad"}]})") << "" << false;
        QTest::newRow("object") << QByteArray(R"({"detail":{"msg":"bad"}})") << "" << false;
        QTest::newRow("absent") << QByteArray(R"({"message":"x"})") << "" << false;
        QTest::newRow("not JSON") << QByteArray("Internal Server Error") << "" << false;
        QTest::newRow("array") << QByteArray(R"(["detail"])") << "" << false;
    }

    // extractDetail returns a value only when detail is a JSON string, including an empty one;
    // lists, objects, a missing key, a body that is not JSON and arrays all give nullopt.
    void extractDetail() {
        QFETCH(QByteArray, body);
        QFETCH(QString, detail);
        QFETCH(bool, present);
        const auto extracted = BackendAPIClient::extractDetail(body);
        QCOMPARE(extracted.has_value(), present);
        if (present)
            QCOMPARE(*extracted, detail);
    }

    void friendlyMessage_data() {
        // A kind of -1 selects a backend error; any other value is cast to a TransportError kind.
        QTest::addColumn<int>("kind"); // -1: a BackendError
        QTest::addColumn<QString>("text");
        QTest::newRow("backend error") << -1 << "Login failed";
        QTest::newRow("offline") << int(Kind::NotConnectedToInternet)
                                 << "No internet connection. Please check your network.";
        QTest::newRow("connection lost")
            << int(Kind::NetworkConnectionLost) << "No internet connection. Please check your network.";
        QTest::newRow("timed out") << int(Kind::TimedOut)
                                   << "Request timed out. Check your connection and try again.";
        QTest::newRow("refused") << int(Kind::CannotConnectToHost)
                                 << "Cannot reach ZazizeRU server. Try again in a moment.";
        QTest::newRow("no host") << int(Kind::CannotFindHost)
                                 << "Cannot reach ZazizeRU server. Try again in a moment.";
        QTest::newRow("other") << int(Kind::Other) << "Network error. Please try again.";
    }

    // A backend error maps to its own description. Each transport kind maps to a fixed text, and
    // the raw transport description is never shown.
    void friendlyMessage() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        const ApiError error = kind < 0 ? ApiError(BackendAPIClient::makeError("Login failed", 401))
                                        : ApiError(TransportError{Kind(kind), "raw description"});
        QCOMPARE(BackendAPIClient::friendlyMessage(error), text);
    }

    // Each transport kind has a fixed numeric code, and these values pin them.
    void transportCodes() {
        QCOMPARE((TransportError{Kind::NotConnectedToInternet, {}}.code()), -1009);
        QCOMPARE((TransportError{Kind::NetworkConnectionLost, {}}.code()), -1005);
        QCOMPARE((TransportError{Kind::TimedOut, {}}.code()), -1001);
        QCOMPARE((TransportError{Kind::CannotConnectToHost, {}}.code()), -1004);
        QCOMPARE((TransportError{Kind::CannotFindHost, {}}.code()), -1003);
    }

    // --- the shared token -------------------------------------------------------------------------------

    void cachedTokenIsNeverTorn() {
        // The tokens have different lengths, so a read that mixed two writes would match none of
        // them. Three writers set a token on every third iteration and read after each step, while
        // a fourth thread keeps clearing the cache. A cleared cache (nullopt) is allowed; anything
        // that is not one of the three whole strings marks the value as torn.
        const QStringList tokens{QString(200, 'a'), QString(300, 'b'), QString(50, 'c')};
        std::atomic_bool torn = false;
        std::atomic_bool stop = false;
        QList<QThread*> threads;
        for (int i = 0; i < 3; ++i) {
            // The lambdas capture locals by reference. That holds because every thread is waited
            // on before the function returns.
            threads.append(QThread::create([&, i]() {
                for (int n = 0; n < 20000; ++n) {
                    if (n % 3 == 0)
                        BackendAPIClient::setCachedJWT(tokens.at((i + n) % tokens.size()));
                    const auto seen = BackendAPIClient::cachedJWT();
                    if (seen && !tokens.contains(*seen))
                        torn = true;
                }
            }));
        }
        threads.append(QThread::create([&]() {
            while (!stop) {
                BackendAPIClient::clearCachedJWT();
                QThread::yieldCurrentThread();
            }
        }));
        for (QThread* thread : threads)
            thread->start();
        // The writers are joined first. Only then is stop set, so the clearing thread keeps
        // running for as long as any writer is active.
        for (int i = 0; i < 3; ++i)
            threads.at(i)->wait();
        stop = true;
        threads.last()->wait();
        // Every thread has finished by now, so deleting the QThread objects is allowed.
        qDeleteAll(threads);
        QVERIFY(!torn);
    }
};

ZAZ_TEST_MAIN(TestBackendAPIClient)
#include "TestBackendAPIClient.moc"
