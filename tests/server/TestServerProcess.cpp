/*
 * Runs the server binary as a separate process and checks, from outside, its command line,
 * environment, stop signals, signing keys and TLS. runOnce starts the process once, waits for it
 * to exit by itself and collects its exit code and combined output. ServerProcess and startServer
 * keep the process running so requests can reach it through ServerClient. Two tests pair the
 * server with a FakeModelServer whose scripted fragments and fragmentSent signal time a SIGTERM
 * during a streamed answer. Where a test needs its own data or key files, it makes them in a
 * QTemporaryDir that is removed when the test ends.
 */
#include "tests/server/ServerFixture.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <signal.h>

using namespace zaz::test;

namespace {

// The default values, exitCode -1 and empty output, stand for a process that did not finish in
// time. Any exit-code comparison then fails.
struct Run {
    int exitCode = -1;
    QString output;
};

// Starts from this process's environment and overwrites only the given names. Variables the test
// does not mention are therefore still inherited.
Run runOnce(const QStringList& arguments, const EnvList& env = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    // ZAZ_SERVER_BINARY is a string macro holding the path of the server to run.
    process.start(QStringLiteral(ZAZ_SERVER_BINARY), arguments);
    // Allows ten seconds. On timeout the process is killed and waited for, so it cannot outlive
    // the test, and a default Run is returned.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Standard output and standard error are joined, stdout first. A text search then finds a
    // message in either stream, but the order in which lines were interleaved between the two is
    // lost.
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

} // namespace

class TestServerProcess : public QObject {
    Q_OBJECT

private slots:
    // --help must exit with 0 and mention every option, variable, address and signal listed below.
    // A word that is missing fails with that word as the message.
    void helpDocumentsTheInterface() {
        const Run run = runOnce({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        for (const char* word : {"--listen",
                                 "--data-dir",
                                 "--access-ttl",
                                 "--refresh-ttl",
                                 "--refresh-reuse-interval",
                                 "ZAZ_SMTP_URL",
                                 "ZAZ_SMTP_USER",
                                 "ZAZ_SMTP_PASSWORD",
                                 "ZAZ_SMTP_TIMEOUT",
                                 "ZAZ_MAIL_FROM",
                                 "--threads",
                                 "--tls-cert",
                                 "--tls-key",
                                 "--behind-proxy",
                                 "--max-connections",
                                 "--max-connections-per-address",
                                 "ZAZ_JWT_SECRET",
                                 "ZAZ_LLM_URL",
                                 "ZAZ_LLM_MODEL",
                                 "ZAZ_LLM_API_KEY",
                                 "ZAZ_STT",
                                 "ZAZ_STT_URL",
                                 "ZAZ_STT_MODEL",
                                 "ZAZ_STT_API_KEY",
                                 "127.0.0.1:8787",
                                 "SIGTERM",
                                 "--database",
                                 "ZAZ_DATABASE_URL",
                                 "--signing-key-file",
                                 "ZAZ_JWT_KEY_FILE",
                                 "--drain-timeout"})
            QVERIFY2(run.output.contains(QLatin1String(word)), word);
    }

    // Each row gives bad arguments and a piece of the expected error message. Every row must end
    // with exit code 2.
    void badCommandLinesAreRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << "unknown option";
        QTest::newRow("public address without tls")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")} << "TLS";
        // 70000 is above 65535, the highest TCP port.
        QTest::newRow("port out of range")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:70000")} << "port";
        QTest::newRow("ttl not a number")
            << QStringList{QStringLiteral("--access-ttl"), QStringLiteral("soon")} << "--access-ttl";
        QTest::newRow("cert without key")
            << QStringList{QStringLiteral("--tls-cert"), QStringLiteral("/tmp/c.pem")} << "--tls-key";
        // --threads comes last with nothing after it, so the parser runs out of arguments.
        QTest::newRow("missing value") << QStringList{QStringLiteral("--threads")} << "needs a value";
        QTest::newRow("negative reuse interval")
            << QStringList{QStringLiteral("--refresh-reuse-interval"), QStringLiteral("-5")}
            << "--refresh-reuse-interval";
        QTest::newRow("no connections at all")
            << QStringList{QStringLiteral("--max-connections"), QStringLiteral("0")} << "--max-connections";
        QTest::newRow("database of another kind")
            << QStringList{QStringLiteral("--database"), QStringLiteral("mysql://db/zazizeru")}
            << "--database";
        QTest::newRow("relative sqlite path")
            << QStringList{QStringLiteral("--database"), QStringLiteral("sqlite://accounts.sqlite")}
            << "--database";
        QTest::newRow("no drain time")
            << QStringList{QStringLiteral("--drain-timeout"), QStringLiteral("0")} << "--drain-timeout";
        QTest::newRow("negative cap per address")
            << QStringList{QStringLiteral("--max-connections-per-address"), QStringLiteral("-1")}
            << "--max-connections-per-address";
    }
    void badCommandLinesAreRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, messagePart);
        // Each run gets its own empty data folder, placed before the row's arguments.
        QTemporaryDir data;
        const Run run = runOnce(QStringList{QStringLiteral("--data-dir"), data.path()} + arguments);
        // Exit code 2 marks a refused command line here. badEnvironmentIsRefused only asks for
        // some positive code.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.output.contains(messagePart), qPrintable(run.output));
    }

    // Replicas can share a key through a file each of them reads; the file is never made here.
    void signingKeyFile_data() {
        // The columns are: what to write into the key file (empty means no file is made), whether
        // ZAZ_JWT_SECRET is also set, and the expected error fragment (empty means the server must
        // start).
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("alsoSecret");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("a key") << QByteArray("c2lnbmluZy1rZXktb2YtYXQtbGVhc3QtdGhpcnR5LXR3by1ieXRlcw\n")
                               << false << QString();
        QTest::newRow("no such file") << QByteArray() << false << "cannot read";
        QTest::newRow("too short") << QByteArray("c2hvcnQ\n") << false << "damaged";
        QTest::newRow("and a secret too")
            << QByteArray("c2lnbmluZy1rZXktb2YtYXQtbGVhc3QtdGhpcnR5LXR3by1ieXRlcw\n") << true << "not both";
    }
    void signingKeyFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, alsoSecret);
        QFETCH(QString, messagePart);
        QTemporaryDir keys;
        const QString path = keys.filePath(QStringLiteral("signing.key"));
        // Empty content leaves the file absent, which is what the "no such file" row needs for
        // "cannot read".
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        ServerProcess server{QStringLiteral(ZAZ_SERVER_BINARY)};
        server.setArguments({QStringLiteral("--signing-key-file"), path});
        if (alsoSecret)
            server.setEnvironmentValue(QStringLiteral("ZAZ_JWT_SECRET"), QStringLiteral("x").repeated(40));
        // Every failing row must also leave no generated jwt-signing.key in the data folder, so a
        // bad key file never falls back to a new key.
        if (!messagePart.isEmpty()) {
            QVERIFY(!server.start());
            QVERIFY2(server.log().contains(messagePart.toUtf8()), server.log().constData());
            QVERIFY(!QFileInfo::exists(server.dataDir() + QStringLiteral("/jwt-signing.key")));
            return;
        }
        // On success, sign-up must issue a token and the stop must be clean. Afterwards the data
        // folder must still hold no key of its own, because the key came only from the given file.
        QVERIFY(server.start());
        ServerClient client(server.baseUrl());
        QVERIFY(!signup(client).accessToken.isEmpty());
        QCOMPARE(server.stop(), 0);
        QVERIFY(!QFileInfo::exists(server.dataDir() + QStringLiteral("/jwt-signing.key")));
    }

    // Each row names one variable and a bad value. The test expects a positive exit code and that
    // variable's name in the output.
    void badEnvironmentIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("short secret") << "ZAZ_JWT_SECRET"
                                      << "short";
        QTest::newRow("unknown engine") << "ZAZ_STT"
                                        << "telepathy";
        QTest::newRow("bad model url") << "ZAZ_LLM_URL"
                                       << "ftp://example.com";
        QTest::newRow("relay not smtp") << "ZAZ_SMTP_URL"
                                        << "http://mail.example.com";
        QTest::newRow("relay without host") << "ZAZ_SMTP_URL"
                                            << "smtp://";
        QTest::newRow("relay not a url") << "ZAZ_SMTP_URL"
                                         << "mail example com";
        QTest::newRow("relay timeout not a number") << "ZAZ_SMTP_TIMEOUT"
                                                    << "soon";
        // The CR LF inside the value would start a new mail header line, so the value is refused.
        QTest::newRow("sender with a header in it") << "ZAZ_MAIL_FROM"
                                                    << "a@example.com\r\nBcc: eve@example.com";
        // Here the autodetect list names a host that is not on this machine, unlike the loopback
        // lists used in TestServerModels, and it is refused.
        QTest::newRow("looking for a model elsewhere") << "ZAZ_LLM_AUTODETECT"
                                                       << "http://models.example.com/v1";
        // The display-name form of an address is refused as well.
        QTest::newRow("sender with a name") << "ZAZ_MAIL_FROM"
                                            << "Ada <ada@example.com>";
    }
    void badEnvironmentIsRefused() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QTemporaryDir data;
        // Listening on loopback with port 0 keeps the address from causing the failure, so the
        // variable is the only thing wrong.
        const Run run = runOnce({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                 QStringLiteral("--data-dir"), data.path()},
                                {{name, value}});
        // Any positive code is accepted, not exactly 2.
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.output.contains(name), qPrintable(run.output));
    }

    // A public address without TLS is accepted once --behind-proxy is given.
    void publicAddressBehindProxyStarts() {
        ServerProcess server{QStringLiteral(ZAZ_SERVER_BINARY)};
        server.setArguments(
            {QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0"), QStringLiteral("--behind-proxy")});
        // ServerProcess adds its own loopback --listen first; the later one wins.
        QVERIFY(server.start());
        // The log shows the wildcard address, which confirms that the test's --listen took effect
        // over the fixture's.
        QVERIFY(server.log().contains("listening on http://0.0.0.0:"));
        ServerClient client(server.baseUrl());
        // The wildcard listener also answers at the address baseUrl names.
        QCOMPARE(client.get(QStringLiteral("/health")).status, 200);
        QCOMPARE(server.stop(), 0);
    }

    void stopSignalsEndCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // Both SIGTERM and SIGINT must end the server normally with code 0 and a "stopped" line in the
    // log.
    void stopSignalsEndCleanly() {
        QFETCH(int, signal);
        auto server = startServer();
        QVERIFY(server);
        ::kill(static_cast<pid_t>(server->process().processId()), signal);
        QVERIFY(server->process().waitForFinished(10000));
        // NormalExit means the process returned by itself instead of being ended by the signal.
        QCOMPARE(server->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server->process().exitCode(), 0);
        QVERIFY(server->log().contains("stopped"));
    }

    // An answer being written when the service is told to stop is finished; meanwhile nothing
    // new is taken, so a load balancer sends the next request to another replica.
    void stopLetsOpenStreamsFinish() {
        // "one " goes out at once, while the later "two" and the finish are delayed. This keeps
        // the answer open after the signal arrives.
        FakeModelServer model;
        QVERIFY(model.listen());
        model.setScript({FakeModelServer::fragment(QStringLiteral("one ")),
                         FakeModelServer::fragment(QStringLiteral("two"), 1500),
                         FakeModelServer::finish(300)});
        auto server = startServer({}, {{QStringLiteral("ZAZ_LLM_URL"), model.baseUrl()}});
        QVERIFY(server);
        ServerClient client(server->baseUrl());
        const QString token = signup(client).accessToken;
        const auto pid = static_cast<pid_t>(server->process().processId());
        // Stays -1 unless the lambda runs to its end, so a missed signal or a failed wait makes
        // the final comparison fail.
        int refusedWhileDraining = -1;
        // Index 0 means "one " has been sent, so the stream is open when SIGTERM arrives.
        connect(&model, &FakeModelServer::fragmentSent, this, [&](int index) {
            if (index != 0)
                return;
            ::kill(pid, SIGTERM);
            // A failed QTRY_VERIFY returns only from this lambda, which leaves
            // refusedWhileDraining at -1 for the later check to catch.
            QTRY_VERIFY(server->log().contains("stopping on SIGTERM"));
            // A new ServerClient is used so the probe cannot reuse the streaming connection.
            refusedWhileDraining = ServerClient(server->baseUrl()).get(QStringLiteral("/health")).status;
        });
        // The 15000 timeout is long enough for the delayed fragments to arrive while the server
        // drains.
        const StreamReply reply = client.stream(
            QStringLiteral("/answer"), {{QStringLiteral("question"), QStringLiteral("q")}}, token, 15000);
        // The whole text arrived even though SIGTERM came in the middle of it.
        QCOMPARE(reply.text(), QStringLiteral("one two"));
        QCOMPARE(reply.end, QStringLiteral("[DONE]"));
        QCOMPARE(refusedWhileDraining, 0); // no connection: the listener is closed
        QVERIFY(server->process().waitForFinished(10000));
        QCOMPARE(server->process().exitCode(), 0);
    }

    // --drain-timeout 1 gives the stalled stream only a short time before the server cuts it.
    void stopCutsStreamsThatOutlastTheDrain() {
        FakeModelServer model;
        QVERIFY(model.listen());
        // stall() never ends the answer, so only the drain limit can close the stream.
        model.setScript({FakeModelServer::fragment(QStringLiteral("half")), FakeModelServer::stall()});
        auto server = startServer({QStringLiteral("--drain-timeout"), QStringLiteral("1")},
                                  {{QStringLiteral("ZAZ_LLM_URL"), model.baseUrl()}});
        QVERIFY(server);
        ServerClient client(server->baseUrl());
        const QString token = signup(client).accessToken;
        const auto pid = static_cast<pid_t>(server->process().processId());
        // Sends SIGTERM on every fragment. Only one fragment is scripted, so it is sent once.
        connect(&model, &FakeModelServer::fragmentSent, this, [pid] { ::kill(pid, SIGTERM); });
        const StreamReply reply = client.stream(
            QStringLiteral("/answer"), {{QStringLiteral("question"), QStringLiteral("q")}}, token, 15000);
        // Only the fragment sent before the stall arrives. The stream then ends with an error
        // marker instead of "[DONE]", and the process still exits with 0.
        QCOMPARE(reply.fragments, QStringList{QStringLiteral("half")});
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
        QVERIFY(server->process().waitForFinished(10000));
        QCOMPARE(server->process().exitCode(), 0);
    }

    // The first server lives in its own scope, so it is stopped and destroyed before its files are
    // inspected.
    void signingKeyIsPrivateAndSurvivesRestarts() {
        QTemporaryDir data;
        QString token;
        {
            ServerProcess server{QStringLiteral(ZAZ_SERVER_BINARY)};
            server.setDataDir(data.path());
            QVERIFY(server.start());
            ServerClient client(server.baseUrl());
            token = signup(client).accessToken;
            QVERIFY(!token.isEmpty());
            QCOMPARE(server.stop(), 0);
        }
        const QFileInfo key(data.filePath(QStringLiteral("jwt-signing.key")));
        QVERIFY(key.exists());
        // Clearing the read and write bits of owner and user must leave nothing. Group, others and
        // execute bits are therefore all unset on the key file.
        QCOMPARE(key.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        // The account database must not be readable by group or others. Its write bits are not
        // checked here.
        QCOMPARE(QFileInfo(data.filePath(QStringLiteral("accounts.sqlite"))).permissions() &
                     (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        // A second server on the same folder must read the existing key back. The token from the
        // first run is then still accepted.
        ServerProcess again{QStringLiteral(ZAZ_SERVER_BINARY)};
        again.setDataDir(data.path());
        QVERIFY(again.start());
        ServerClient client(again.baseUrl());
        QCOMPARE(client.get(QStringLiteral("/auth/me"), token).status, 200);
        QCOMPARE(again.stop(), 0);
    }

    // Each round signs with ZAZ_JWT_SECRET alone, and no key file may appear in the data folder.
    void secretFromEnvironmentSignsTokens() {
        const QString secret = QStringLiteral("0123456789abcdef0123456789abcdef-env");
        QTemporaryDir data;
        QString token;
        // The token is declared outside the loop, so round 1 can present the token issued in round
        // 0.
        for (int round = 0; round < 2; ++round) {
            ServerProcess server{QStringLiteral(ZAZ_SERVER_BINARY)};
            // A fresh data folder each round: only the shared secret links them.
            QTemporaryDir roundData;
            server.setDataDir(roundData.path());
            server.setEnvironmentValue(QStringLiteral("ZAZ_JWT_SECRET"), secret);
            QVERIFY(server.start());
            ServerClient client(server.baseUrl());
            if (round == 0) {
                token = signup(client).accessToken;
                QVERIFY(!QFileInfo::exists(roundData.filePath(QStringLiteral("jwt-signing.key"))));
            } else {
                // Signature accepted, but this data folder has no such login.
                const HttpReply reply = client.get(QStringLiteral("/auth/me"), token);
                // 401 with "Token revoked", rather than some other detail, shows the signature
                // passed and only the login record was missing.
                QCOMPARE(reply.status, 401);
                QCOMPARE(reply.detail(), QStringLiteral("Token revoked"));
            }
            QCOMPARE(server.stop(), 0);
        }
    }

    void servesTls() {
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        // If openssl is missing or fails, the test is skipped, not failed.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            QSKIP("openssl cannot make a test certificate here");
        ServerProcess server{QStringLiteral(ZAZ_SERVER_BINARY)};
        server.setArguments({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
        QVERIFY(server.start());
        QVERIFY(server.log().contains("listening on https://127.0.0.1:"));

        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(
            QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/health").arg(server.port()))));
        // Called without a list of errors, this accepts the self-signed certificate for this
        // reply.
        reply->ignoreSslErrors();
        // The spy is created before waiting, so the finished signal is recorded even though the
        // reply completes asynchronously.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("status")).toString(),
            QStringLiteral("healthy"));
        reply->deleteLater();
        QCOMPARE(server.stop(), 0);
    }
};

ZAZ_TEST_MAIN(TestServerProcess)
#include "TestServerProcess.moc"
