// Requests built to hurt the service: huge, endless, compressed or deeply nested bodies, slow
// and numerous connections, forged log lines. Each must get its answer while the service stays
// up with its memory bounded.

#include "tests/server/RawConnection.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace zaz::test;

namespace {

// How much the service's peak resident memory may grow over one hostile request.
constexpr qint64 kMemoryGrowthKiB = 48 * 1024;

// Encodes one HTTP/1.1 chunk as its size in hex, CRLF, the data and CRLF, so 8 KiB of spaces
// becomes "2000\r\n" followed by the spaces and "\r\n". It never adds the closing zero-size chunk;
// rows that want a finished body append "0\r\n\r\n" themselves.
QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// `megabytes` MiB of zeros, gzip-compressed (about a thousandth of that).
QByteArray gzipBomb(int megabytes) {
    // Pipes the zeros through an external `gzip -c` rather than compressing in process; if gzip
    // cannot be started the bomb is an empty QByteArray.
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    if (!gzip.waitForStarted())
        return {};
    // One MiB of zeros is written `megabytes` times, so gzipBomb(128) feeds gzip 128 MiB in total.
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    for (int i = 0; i < megabytes; ++i) {
        gzip.write(zeros);
        // Stdout is drained while the input is still being written, so gzip is not left blocked on
        // a full output pipe. The loop also ends if a write stalls for 5 s.
        while (gzip.bytesToWrite() > 0 && gzip.waitForBytesWritten(5000))
            out += gzip.readAllStandardOutput();
    }
    // Closing the input is what makes gzip flush its last block and exit; whatever it wrote after
    // the last drain is picked up by the final read.
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    return out + gzip.readAllStandardOutput();
}

// A JSON value nested `depth` levels deep: arrays, or objects with one key.
QByteArray nested(int depth, bool objects) {
    QByteArray out;
    // Each object level costs six bytes (five for the opener plus one closer), so this reserve
    // covers the larger of the two shapes plus the final digit.
    out.reserve(depth * 6 + 1);
    for (int i = 0; i < depth; ++i)
        out += objects ? "{\"a\":" : "[";
    out += "1";
    for (int i = 0; i < depth; ++i)
        out += objects ? "}" : "]";
    return out;
}

} // namespace

// Hostile requests sent to the shared signed-in service, plus a few tests that start their own
// service with other limits. Each test checks the exact status and that the service still answers
// /health afterwards.
class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    // m_server, m_client and m_token are references into m_service, so they can only be used once
    // this start has succeeded.
    void initTestCase() { QVERIFY(m_service.start()); }

    void cleanupTestCase() { QVERIFY(m_service.stop()); }

    // Each row is a complete raw request, sent byte for byte over a RawConnection. This lets
    // heads, codings and lengths be stated that an ordinary HTTP client would not send.
    void bodiesAreBoundedWhileRead_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray json = "Content-Type: application/json\r\n";
        // The bearer header is built from m_token here. This works because a _data function runs
        // after initTestCase has signed in.
        const QByteArray bearer = "Authorization: Bearer " + m_token.toUtf8() + "\r\n";
        const QByteArray refresh = "{\"refresh_token\":\"not-a-real-one\"}";

        // The body is never sent: the answer may not wait for it.
        QTest::newRow("length past an account route's limit")
            << requestHead("POST", "/auth/login", json + "Content-Length: 10485760\r\n") << 413;
        // 26214401 is 25 MiB plus one byte, one past the largest /answer body accepted in
        // bodiesShareOneBudget. The login row's 10 MiB is far past the 64 KiB that account routes
        // take.
        QTest::newRow("length past the answer route's limit")
            << requestHead("POST", "/answer", json + bearer + "Content-Length: 26214401\r\n") << 413;

        // Chunks that go on past the limit and never end.
        QByteArray endless = requestHead("POST", "/auth/login", json + "Transfer-Encoding: chunked\r\n");
        // Twelve chunks of 8 KiB make 96 KiB, past the 64 KiB account limit, and no zero-size
        // chunk ever ends the body.
        for (int i = 0; i < 12; ++i)
            endless += chunk(QByteArray(8 * 1024, ' '));
        QTest::newRow("chunked past the limit") << endless << 413;

        // Small chunks are put together and read as usual.
        QByteArray chunked = requestHead("POST", "/auth/refresh", json + "Transfer-Encoding: chunked\r\n");
        // The refresh body is split into three chunks of 5, 10 and 19 bytes, then ended.
        // Reassembled, it is a well-formed request carrying an unknown token, so the answer is
        // 401.
        chunked += chunk(refresh.left(5)) + chunk(refresh.mid(5, 10)) + chunk(refresh.mid(15)) + "0\r\n\r\n";
        QTest::newRow("chunked within the limit") << chunked << 401;

        // Without Content-Length or chunked coding the end of the body cannot be known, so the
        // service answers 411 instead of reading until the connection closes.
        QTest::newRow("no length, not chunked")
            << requestHead("POST", "/auth/refresh", json) + refresh << 411;

        // The 128 MiB of zeros compresses to a small body. It must be turned away with 415 without
        // being inflated, whether gzip is given as a content coding or as a transfer coding.
        const QByteArray bomb = gzipBomb(128);
        QTest::newRow("gzip body") << requestHead("POST", "/auth/refresh",
                                                  json + "Content-Encoding: gzip\r\nContent-Length: " +
                                                      QByteArray::number(bomb.size()) + "\r\n") +
                                          bomb
                                   << 415;
        // The whole bomb travels as a single chunk under "gzip, chunked".
        QTest::newRow("gzip as a transfer coding")
            << requestHead("POST", "/auth/refresh", json + "Transfer-Encoding: gzip, chunked\r\n") +
                   chunk(bomb) + "0\r\n\r\n"
            << 415;
        // Identity is the one coding that is accepted: the body is read as it stands and reaches
        // the route, which answers 401.
        QTest::newRow("identity coding")
            << requestHead("POST", "/auth/refresh",
                           json + "Content-Encoding: identity\r\nContent-Length: " +
                               QByteArray::number(refresh.size()) + "\r\n") +
                   refresh
            << 401;
    }
    // Peak memory is read before the request so that checkAliveAndBounded can compare the growth
    // this one row caused against kMemoryGrowthKiB.
    void bodiesAreBoundedWhileRead() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const qint64 peakBefore = m_server->peakMemoryKiB();
        RawConnection connection(m_server->port());
        QVERIFY(connection.isOpen());
        connection.send(request);
        const RawReply reply = connection.readReply();
        QCOMPARE(reply.status, status);
        // Every row, refusal or not, must answer with a JSON body that has a "detail" key.
        QVERIFY2(reply.body.contains("\"detail\""), reply.body.constData());
        // The 401 rows are the only ones whose whole body was read, so their connection may stay
        // open for further requests.
        if (status != 401)
            QVERIFY(connection.waitForClose(10000)); // a refused body is not read on
        checkAliveAndBounded(peakBefore);
    }

    // These rows use bodies small enough to pass the size limits, so a refusal can only come from
    // the nesting check.
    void nestingIsRefusedBeforeAnyWork_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The account routes take 64 KiB, enough for 30,000 levels of arrays.
        const QByteArray deepArray = nested(30000, false);
        // deepArray is 30,000 openers, 30,000 closers and one digit, 60,001 bytes in all. With the
        // wrapping keys each account body stays under 64 KiB.
        QTest::newRow("signup") << "/auth/signup"
                                << "{\"email\":\"deep@example.com\",\"username\":" + deepArray + "}" << 400;
        QTest::newRow("login") << "/auth/login"
                               << "{\"password\":" + deepArray + "}" << 400;
        QTest::newRow("refresh") << "/auth/refresh"
                                 << "{\"refresh_token\":" + deepArray + "}" << 400;
        // Here the whole body is an array, which adds one more level around deepArray.
        QTest::newRow("forgot password") << "/auth/forgot-password"
                                         << "[" + deepArray + "]" << 400;
        QTest::newRow("reset password") << "/auth/reset-password"
                                        << "{\"token\":" + deepArray + "}" << 400;
        QTest::newRow("transcribe") << "/transcribe"
                                    << "{\"audio_base64\":" + deepArray + "}" << 400;
        // What brought the service down: a context 70,000 objects deep (0.4 MB).
        QTest::newRow("answer context")
            << "/answer"
            << "{\"question\":\"q\",\"context\":" + nested(70000, true) + "}" << 400;
        // Brackets inside strings are text, however many.
        QTest::newRow("brackets in a string") << "/answer"
                                              << "{\"question\":\"" + QByteArray(20000, '[') + "\"}" << 200;
        // The body itself is the first level.
        QTest::newRow("64 levels") << "/answer"
                                   << "{\"question\":\"q\",\"context\":" + nested(63, true) + "}" << 200;
        // The body object is level 1, so nested(63) reaches 64 levels and is accepted, while
        // nested(64) reaches 65 and gets 400. The limit therefore sits exactly at 64.
        QTest::newRow("65 levels") << "/answer"
                                   << "{\"question\":\"q\",\"context\":" + nested(64, true) + "}" << 400;
    }
    void nestingIsRefusedBeforeAnyWork() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const qint64 peakBefore = m_server->peakMemoryKiB();
        // Only /answer and /transcribe are sent with the bearer token; the account routes are
        // posted without one.
        const bool needsToken = path == QLatin1String("/answer") || path == QLatin1String("/transcribe");
        const HttpReply reply = m_client->post(path, body, needsToken ? m_token : QString());
        QCOMPARE(reply.status, status);
        // A 400 must say in its detail that the body was too deeply nested, which tells it apart
        // from an ordinary validation error.
        if (status == 400)
            QVERIFY2(reply.detail().contains(QStringLiteral("nested")), qPrintable(reply.detail()));
        checkAliveAndBounded(peakBefore);
    }

    // This test runs on a service of its own with two worker threads, so the twenty connections
    // held open cannot disturb the shared service.
    void slowClientsHoldNoWorker() {
        // Two workers, twenty clients that send a little every half second.
        auto server = startServer({QStringLiteral("--threads"), QStringLiteral("2")});
        QVERIFY(server);
        const qint64 peakBefore = server->peakMemoryKiB();
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 20; ++i) {
            slow.push_back(std::make_unique<RawConnection>(server->port()));
            QVERIFY(slow.back()->isOpen());
            // Even-numbered clients send a request head with no blank line to end it. Odd-numbered
            // clients send a complete head announcing 60,000 bytes, then only the start of the
            // body.
            if (i % 2 == 0)
                slow.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            else
                slow.back()->send(requestHead("POST", "/auth/refresh",
                                              "Content-Type: application/json\r\nContent-Length: 60000\r\n") +
                                  "{\"refresh_token\":\"");
        }
        // Every 500 ms each client sends a little more: a header line for the even ones, ten body
        // bytes for the odd ones. Since they keep making progress, only a deadline on the whole
        // head or body can end them.
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, [&slow] {
            for (std::size_t i = 0; i < slow.size(); ++i)
                slow[i]->send(i % 2 == 0 ? QByteArray("X-Slow: 1\r\n") : QByteArray(10, 'a'));
        });
        trickle.start(500);

        // A fresh client must be served by the two workers while all twenty slow connections are
        // still open.
        ServerClient client(server->baseUrl());
        QCOMPARE(client.get(QStringLiteral("/health")).status, 200);
        const HttpReply refresh = client.postJson(
            QStringLiteral("/auth/refresh"), {{QStringLiteral("refresh_token"), QStringLiteral("nope")}});
        QCOMPARE(refresh.status, 401);
        // Counts the slow connections that the service has not closed yet.
        const auto openCount = [&slow] {
            return std::count_if(slow.begin(), slow.end(), [](const auto& c) { return c->isOpen(); });
        };
        QCOMPARE(openCount(), 20); // they were all there while the service answered

        // Their deadlines end them: 10 s for a head, 10 s plus the body at 32 KiB/s for a body.
        QTRY_COMPARE_WITH_TIMEOUT(openCount(), 0, 30000);
        // Once the service has closed every slow connection, it must still be answering.
        QCOMPARE(client.get(QStringLiteral("/health")).status, 200);
        QVERIFY(server->peakMemoryKiB() - peakBefore < kMemoryGrowthKiB);
        // stop() returns the process exit status, which must be 0 here.
        QCOMPARE(server->stop(), 0);
    }

    // Under the per-address cap of 4, a connection from another address is still served. Under the
    // total cap of 4, with the per-address option given as 0, it is not.
    void connectionCaps_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("otherAddressServed");
        QTest::newRow("per address") << QStringList{QStringLiteral("--max-connections-per-address"),
                                                    QStringLiteral("4")}
                                     << true;
        QTest::newRow("in total") << QStringList{QStringLiteral("--max-connections"), QStringLiteral("4"),
                                                 QStringLiteral("--max-connections-per-address"),
                                                 QStringLiteral("0")}
                                  << false;
    }
    void connectionCaps() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, otherAddressServed);
        auto server = startServer(arguments);
        QVERIFY(server);
        const qint64 peakBefore = server->peakMemoryKiB();
        // requestHead with no extra headers gives a complete GET /health head, so the service can
        // answer it on a kept-alive connection.
        const QByteArray health = requestHead("GET", "/health");
        // Four kept-alive connections, each answered once so the service has surely taken it.
        std::vector<std::unique_ptr<RawConnection>> held;
        // Reading a 200 on each held connection proves that the service has counted it before the
        // fifth one is tried.
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawConnection>(server->port()));
            held.back()->send(health);
            QCOMPARE(held.back()->readReply().status, 200);
        }
        // One more is closed at once, unread.
        RawConnection extra(server->port());
        // The fifth connection sends nothing; the service must close it within 5 s.
        QVERIFY(extra.waitForClose(5000));

        RawConnection other(server->port(), QHostAddress(QStringLiteral("127.0.0.2")));
        other.send(health);
        // Under the total cap this connection gets no answer within 5 s, which readReply reports
        // as status 0.
        QCOMPARE(other.readReply(5000).status, otherAddressServed ? 200 : 0);

        // A connection that ends frees its place.
        held.front()->socket().disconnectFromHost();
        // Each try opens a new connection and asks for /health. The freed place only appears once
        // the service has seen the disconnect, so tries repeat for up to 10 s.
        QVERIFY(QTest::qWaitFor(
            [&] {
                RawConnection again(server->port());
                again.send(health);
                return again.readReply(2000).status == 200;
            },
            10000));
        QVERIFY(server->peakMemoryKiB() - peakBefore < kMemoryGrowthKiB);
        QCOMPARE(server->stop(), 0);
    }

    // Bodies are counted against one budget (256 MiB) when their length is announced: ten of
    // the largest /answer bodies fit, an eleventh is turned away until they are gone.
    void bodiesShareOneBudget() {
        // The head announces 25 MiB and asks for 100-continue, so the body never has to be sent.
        // Ten such heads count 250 MiB against the 256 MiB budget; an eleventh would make 275 MiB.
        const QByteArray head = requestHead(
            "POST", "/answer",
            "Content-Type: application/json\r\nAuthorization: Bearer " + m_token.toUtf8() +
                "\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(25 * 1024 * 1024) +
                "\r\n");
        // Two rounds are run. The vector of uploads goes out of scope at the end of round 0, which
        // closes its ten connections. Round 1 then shows that their budget is given back. In round
        // 0 no waiting is allowed, while round 1 may retry for up to 10 s.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::unique_ptr<RawConnection>> uploads;
            for (int i = 0; i < 10; ++i) {
                // In the second round the first round's connections are closing: their share
                // comes back once the service has seen them go.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        auto upload = std::make_unique<RawConnection>(m_server->port());
                        upload->send(head);
                        // A 100 means the service has counted this upload against the budget. A
                        // try that gets anything else drops its connection when `upload` goes out
                        // of scope, and qWaitFor tries again.
                        if (upload->readReply().status != 100) // taken, and asked for the body
                            return false;
                        uploads.push_back(std::move(upload));
                        return true;
                    },
                    round == 0 ? 0 : 10000));
            }
            // The eleventh upload, made while all ten are held, must get 503 with a Retry-After
            // header.
            RawConnection turnedAway(m_server->port());
            turnedAway.send(head);
            const RawReply reply = turnedAway.readReply();
            QCOMPARE(reply.status, 503);
            QVERIFY(reply.head.contains("Retry-After"));
        }
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
    }

    // Three requests arrive in one write. Their answers must come back in the order sent, and a
    // 404 must not close the connection.
    void pipelinedRequestsAreAnsweredInOrder() {
        const QByteArray refresh = "{\"refresh_token\":\"x\"}";
        RawConnection connection(m_server->port());
        connection.send(requestHead("GET", "/health") +
                        requestHead("POST", "/auth/refresh",
                                    "Content-Type: application/json\r\nContent-Length: " +
                                        QByteArray::number(refresh.size()) + "\r\n") +
                        refresh + requestHead("GET", "/nope"));
        QCOMPARE(connection.readReply().status, 200);
        QCOMPARE(connection.readReply().status, 401);
        QCOMPARE(connection.readReply().status, 404);
        QVERIFY(connection.isOpen());
    }

    // The service must send its 100 before any body byte arrives, then read the body and give its
    // final answer.
    void expectContinueIsHonoured() {
        const QByteArray refresh = "{\"refresh_token\":\"x\"}";
        RawConnection connection(m_server->port());
        connection.send(
            requestHead("POST", "/auth/refresh",
                        "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                            QByteArray::number(refresh.size()) + "\r\n"));
        QCOMPARE(connection.readReply().status, 100);
        connection.send(refresh);
        QCOMPARE(connection.readReply().status, 401);
    }

    // Each row must be refused from the head alone: a 20 KiB header gets 431, an absolute-form
    // target gets 400, and so do both length and chunked together, or a chunk size that is not
    // hex.
    void malformedHeadsAreRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("header too large")
            << requestHead("GET", "/health", "X-Big: " + QByteArray(20 * 1024, 'a') + "\r\n") << 431;
        QTest::newRow("absolute target") << requestHead("GET", "http://127.0.0.1/health") << 400;
        QTest::newRow("length and chunked")
            << requestHead("POST", "/auth/refresh", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n")
            << 400;
        QTest::newRow("bad chunk size")
            << requestHead("POST", "/auth/refresh", "Transfer-Encoding: chunked\r\n") + "zz\r\n"
            << 400;
    }
    // After each refusal the service must close that connection and keep serving others.
    void malformedHeadsAreRefused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawConnection connection(m_server->port());
        connection.send(request);
        QCOMPARE(connection.readReply().status, status);
        QVERIFY(connection.waitForClose(10000));
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
    }

    // The targets are percent-encoded. The log must show the decoded bytes, with every control
    // byte, space, backslash and non-ASCII byte written as an uppercase \xHH. A typed-in "\x0A"
    // therefore appears as "\x5Cx0A" and cannot pass for an escape.
    void controlCharactersAreEscapedInTheLog_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("logged");
        QTest::newRow("forged line")
            << QByteArray("/x%0a2030-01-01T00:00:00Z%20POST%20/auth/login%20200")
            << "GET /x\\x0A2030-01-01T00:00:00Z\\x20POST\\x20/auth/login\\x20200 404";
        QTest::newRow("carriage return") << QByteArray("/a%0db") << "GET /a\\x0Db 404";
        QTest::newRow("terminal escape") << QByteArray("/%1b[31mred") << "GET /\\x1B[31mred 404";
        QTest::newRow("nul and delete") << QByteArray("/%00%7f") << "GET /\\x00\\x7F 404";
        QTest::newRow("an escape typed in") << QByteArray("/%5cx0A") << "GET /\\x5Cx0A 404";
        QTest::newRow("not ascii") << QByteArray("/caf%C3%A9") << "GET /caf\\xC3\\xA9 404";
    }
    void controlCharactersAreEscapedInTheLog() {
        QFETCH(QByteArray, target);
        QFETCH(QString, logged);
        RawConnection connection(m_server->port());
        connection.send(requestHead("GET", target));
        QCOMPARE(connection.readReply().status, 404);
        // The log line may appear after the reply, so it is polled for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(m_server->log()).contains(logged), 5000);
        // Every line the service wrote still begins with its own time stamp.
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
        // An unescaped newline in the target would start a log line with the forged stamp rather
        // than the service's own stamp, which has milliseconds.
        const QList<QByteArray> lines = m_server->log().split('\n');
        for (const QByteArray& line : lines) {
            if (!line.isEmpty())
                QVERIFY2(stamp.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        }
        // The forged words can only appear joined by real spaces if %20 was decoded without
        // escaping.
        QVERIFY(!m_server->log().contains("2030-01-01T00:00:00Z POST"));
        QVERIFY(!m_server->log().contains('\x1b'));
    }

private:
    // Shared by the rows of the body and nesting tests: the shared service must still answer
    // /health, and its peak memory must stay under the bound.
    void checkAliveAndBounded(qint64 peakBefore) {
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
        const qint64 growth = m_server->peakMemoryKiB() - peakBefore;
        QVERIFY2(growth < kMemoryGrowthKiB,
                 qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growth)));
    }

    // m_service is declared before the references, so it is constructed first and the references
    // bind to its members.
    SignedInService m_service;
    std::unique_ptr<ServerProcess>& m_server = m_service.server;
    std::unique_ptr<ServerClient>& m_client = m_service.client;
    QString& m_token = m_service.token;
};

ZAZ_TEST_MAIN(TestServerLimits)
#include "TestServerLimits.moc"
