/*
 * Sends malformed, oversized, injection-style and protocol-breaking input to one server that a
 * SignedInService starts for the whole case. The service's server, client and token are reached
 * through the reference fields at the end of the class. The data-driven tests cross each listed
 * route with each broken body, or send huge fields, and expect a 4xx status with a non-empty
 * detail. The raw-socket test breaks HTTP itself, then checks that the same server still answers
 * /health and accepts the token.
 */
#include "tests/server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QTcpSocket>
#include <QTest>

using namespace zaz::test;

namespace {

struct Endpoint {
    const char* path;
    // When set, the malformed-body test attaches the shared token so that the route's own body
    // checks are reached.
    bool needsToken;
    QByteArray validBody; // a well-formed request the other rows break
};

// Built once on the first call and kept for the rest of the process: seven routes, five open and
// two that need the token.
const QList<Endpoint>& endpoints() {
    static const QList<Endpoint> list{
        {"/auth/signup", false,
         "{\"email\":\"x@example.com\",\"username\":\"xyz\",\"password\":\"secret1\",\"device_id\":\"d\"}"},
        {"/auth/login", false, "{\"email\":\"x@example.com\",\"password\":\"secret1\",\"device_id\":\"d\"}"},
        {"/auth/refresh", false, "{\"refresh_token\":\"abc\"}"},
        {"/auth/forgot-password", false, "{\"email\":\"x@example.com\"}"},
        {"/auth/reset-password", false, "{\"token\":\"abc\",\"new_password\":\"secret2\"}"},
        {"/transcribe", true, "{\"audio_base64\":\"UklGRg==\",\"language\":\"en\"}"},
        {"/answer", true, "{\"question\":\"q\",\"is_coding_mode\":false}"},
    };
    return list;
}

} // namespace

class TestServerBadInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_service.start()); }
    void cleanupTestCase() { QVERIFY(m_service.stop()); }

    void malformedBodiesGet4xxWithDetail_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("needsToken");
        QTest::addColumn<QByteArray>("body");
        // Eleven kinds of broken body: empty, not JSON, cut off, a non-object top level, bad UTF-8
        // or a lone surrogate escape, nesting 2000 deep, and valid objects with wrong types or no
        // keys.
        const QList<QPair<const char*, QByteArray>> bodies{
            {"empty", QByteArray()},
            {"not json", QByteArray("email=a&password=b")},
            {"truncated", QByteArray("{\"email\":\"x@exam")},
            {"array", QByteArray("[1,2,3]")},
            {"string", QByteArray("\"hello\"")},
            {"null", QByteArray("null")},
            {"invalid utf-8", QByteArray("{\"email\":\"\xc3\x28@example.com\",\"password\":\"\xff\"}")},
            {"lone surrogate escape", QByteArray("{\"email\":\"\\ud800@example.com\"}")},
            {"nested too deep", QByteArray(2000, '[') + QByteArray(2000, ']')},
            {"wrong types",
             QByteArray("{\"email\":1,\"username\":[],\"password\":{},\"refresh_token\":2,\"token\":false,"
                        "\"new_password\":3,\"audio_base64\":4,\"question\":5,\"device_id\":6}")},
            {"missing keys", QByteArray("{}")},
        };
        // Every body for every route gives 7 × 11 = 77 rows, each named after its path and body.
        for (const auto& endpoint : endpoints()) {
            for (const auto& [name, body] : bodies) {
                QTest::addRow("%s %s", endpoint.path, name)
                    << QString::fromLatin1(endpoint.path) << endpoint.needsToken << body;
            }
        }
    }
    void malformedBodiesGet4xxWithDetail() {
        QFETCH(QString, path);
        QFETCH(bool, needsToken);
        QFETCH(QByteArray, body);
        const HttpReply reply = m_client->post(path, body, needsToken ? m_token : QString());
        // Any 4xx status passes, so a route may reject at parsing or at validation, but the detail
        // must still be filled in.
        QVERIFY2(reply.status >= 400 && reply.status < 500, qPrintable(QString::number(reply.status)));
        QVERIFY2(!reply.detail().isEmpty(), reply.body.constData());
    }

    void hugeFieldsAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // 200 KiB of one letter inside a single field. No token is sent, and all four rows target
        // open routes.
        const QByteArray big(200 * 1024, 'a');
        QTest::newRow("signup email")
            << "/auth/signup"
            << QByteArray("{\"email\":\"" + big + "@x.com\",\"username\":\"abc\",\"password\":\"secret1\"}");
        QTest::newRow("signup password")
            << "/auth/signup"
            << QByteArray("{\"email\":\"a@x.com\",\"username\":\"abc\",\"password\":\"" + big + "\"}");
        QTest::newRow("login password")
            << "/auth/login" << QByteArray("{\"email\":\"a@x.com\",\"password\":\"" + big + "\"}");
        QTest::newRow("refresh token")
            << "/auth/refresh" << QByteArray("{\"refresh_token\":\"" + big + "\"}");
    }
    void hugeFieldsAreRefused() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const HttpReply reply = m_client->post(path, body);
        QVERIFY2(reply.status >= 400 && reply.status < 500, qPrintable(QString::number(reply.status)));
        QVERIFY(!reply.detail().isEmpty());
    }

    // The same text full of quotes, semicolons and wildcards goes to each account route. Each
    // route must give the status it gives for any invalid or unknown input, so the text is handled
    // as data.
    void sqlMetacharactersChangeNothing() {
        const QString nasty = QStringLiteral("x'); DROP TABLE users; --\"`;\\%_*");
        // Each field through every account endpoint; all must be refused or handled as plain text.
        QCOMPARE(
            m_client
                ->postJson(QStringLiteral("/auth/signup"), signupBody(nasty + QStringLiteral("@example.com"),
                                                                      QStringLiteral("sqlfan"), nasty))
                .status,
            422);
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/signup"),
                                signupBody(QStringLiteral("sql@example.com"), nasty, nasty))
                     .status,
                 422);
        QCOMPARE(
            m_client->postJson(QStringLiteral("/auth/refresh"), {{QStringLiteral("refresh_token"), nasty}})
                .status,
            401);
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/reset-password"),
                                {{QStringLiteral("token"), nasty}, {QStringLiteral("new_password"), nasty}})
                     .status,
                 400);
        QCOMPARE(
            m_client->postJson(QStringLiteral("/auth/forgot-password"), {{QStringLiteral("email"), nasty}})
                .status,
            200);
        // The username query carries percent-encoded quote and OR text, and the reply must still
        // be JSON with available set to false.
        QCOMPARE(m_client->get(QStringLiteral("/auth/check-username?username=%27%20OR%201%3D1--"))
                     .json()
                     .value(QStringLiteral("available")),
                 QJsonValue(false));

        // Quotes are fine where the rules allow them, and come back exactly as given.
        const Account quoted =
            signup(*m_client, QStringLiteral("o'brien@example.com"), QStringLiteral("o.brien"), nasty);
        QVERIFY(!quoted.accessToken.isEmpty());
        const HttpReply login = m_client->postJson(QStringLiteral("/auth/login"),
                                                   loginBody(QStringLiteral("o'brien@example.com"), nasty));
        QCOMPARE(login.status, 200);
        QCOMPARE(login.json().value(QStringLiteral("email")).toString(),
                 QStringLiteral("o'brien@example.com"));
        // A wildcard-looking password matches nothing else.
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/login"),
                                loginBody(QStringLiteral("o'brien@example.com"), QStringLiteral("%")))
                     .status,
                 401);

        // The first account is still there.
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), m_token).status, 200);
    }

    // An unknown path and a wrong method must both come with a detail. A trailing slash counts as
    // a different path, and check-username without its query fails validation with 422.
    void unknownRoutesAndMethods_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("GET") << "/nope" << 404;
        QTest::newRow("GET on a POST route") << QByteArray("GET") << "/auth/login" << 405;
        QTest::newRow("POST on a GET route") << QByteArray("POST") << "/health" << 405;
        QTest::newRow("DELETE") << QByteArray("DELETE") << "/auth/me" << 405;
        QTest::newRow("trailing slash") << QByteArray("GET") << "/health/" << 404;
        QTest::newRow("missing username") << QByteArray("GET") << "/auth/check-username" << 422;
    }
    void unknownRoutesAndMethods() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // send() goes out with no headers and no body, so only the method and the path decide the
        // status.
        const HttpReply reply = m_client->send(method, path, {}, {});
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.detail().isEmpty());
    }

    // Each raw socket breaks HTTP in its own way; afterwards the shared server must still serve
    // /health and accept the token.
    void brokenConnectionsDoNotHurt() {
        // A body shorter than announced, then a hang-up.
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_server->port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Content-Length: 500\r\n\r\n{\"email\":");
            QVERIFY(socket.waitForBytesWritten(5000));
            socket.abort();
        }
        // Garbage instead of HTTP.
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_server->port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(QByteArray(4096, '\x01') + "\r\n\r\n");
            // The test waits for an answer before reading, and the server must reply with a 4xx
            // status line.
            socket.waitForReadyRead(5000);
            QVERIFY(socket.readAll().startsWith("HTTP/1.1 4"));
        }
        // A header line that never ends is cut off.
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_server->port());
            QVERIFY(socket.waitForConnected(5000));
            // A 64 KiB header line: any reply other than 200, or no reply at all, passes.
            socket.write("GET /health HTTP/1.1\r\nX-Long: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n");
            socket.waitForBytesWritten(5000);
            socket.waitForReadyRead(5000);
            QVERIFY(!socket.readAll().startsWith("HTTP/1.1 200"));
        }
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), m_token).status, 200);
    }

private:
    SignedInService m_service;
    // References into m_service, so every test shares the one server, client and token that
    // initTestCase() started.
    std::unique_ptr<ServerProcess>& m_server = m_service.server;
    std::unique_ptr<ServerClient>& m_client = m_service.client;
    QString& m_token = m_service.token;
};

ZAZ_TEST_MAIN(TestServerBadInput)
#include "TestServerBadInput.moc"
