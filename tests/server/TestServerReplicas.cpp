// Two service replicas on one PostgreSQL database behind haproxy, all on loopback: what one
// replica does, the other knows.
#include "tests/server/ServerFixture.h"
#include "tests/server/SpokenAudio.h"
#include "tests/support/HaproxyProcess.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ReplicaSet.h"
#include "tests/support/TestMain.h"
#include "tests/support/TranscriptScore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <signal.h>

using namespace zaz::test;

namespace {

// Every replica signs with this same secret through ReplicaSet.
// replicaWithAnotherKeyRefusesToStart then tries a different one.
const QString kSecret = QStringLiteral("a-signing-secret-every-replica-shares-1234");

// Takes refresh_token from a reply's JSON. If the field is absent, the result is an empty string.
QString refreshTokenOf(const HttpReply& reply) {
    return reply.json().value(QStringLiteral("refresh_token")).toString();
}

} // namespace

// The PostgreSQL cluster lives for the whole class, while each test makes a fresh database, two
// replicas and, when it needs one, a balancer. cleanup tears those down and restarts the cluster
// if a test stopped it.
class TestServerReplicas : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Without haproxy or a usable PostgreSQL, the whole class is skipped instead of failed.
        if (!HaproxyProcess::installed())
            QSKIP("haproxy is not installed (Debian's haproxy package)");
        m_cluster = std::make_unique<PostgresCluster>();
        if (!m_cluster->installed())
            QSKIP(qPrintable(m_cluster->error()));
        QVERIFY2(m_cluster->isRunning(), qPrintable(m_cluster->error()));
    }

    void cleanup() {
        // Clients go first, then the balancer, then the replicas: the reverse of the order the
        // tests create them in.
        m_clients.clear();
        m_balancer.reset();
        m_replicas.reset();
        // databaseStoppedAndStarted stops the cluster, and a failed test may leave it stopped, so
        // it is started again here for the next test.
        if (!m_cluster->isRunning())
            QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
    }

    void signUpOnOneSignInOnTheOther() {
        startReplicas();
        const Account account = signup(client(0));
        QVERIFY(!account.accessToken.isEmpty());
        // A token issued by replica 0 is accepted by replica 1, because both share the database
        // and the signing secret.
        QCOMPARE(client(1).get(QStringLiteral("/auth/me"), account.accessToken).status, 200);
        const HttpReply login =
            client(1).postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password));
        QCOMPARE(login.status, 200);
        // The name is taken on both.
        QCOMPARE(client(1)
                     .postJson(QStringLiteral("/auth/signup"), signupBody(QStringLiteral("other@example.com"),
                                                                          account.username, account.password))
                     .status,
                 409);
    }

    // The reuse interval is passed to both replicas. "0" leaves no interval at all.
    void oldTokenOnTheOtherReplica_data() {
        QTest::addColumn<QString>("reuseInterval");
        QTest::addColumn<int>("oldTokenStatus");
        QTest::addColumn<int>("newTokenStatus");
        // Inside the interval the spent token is exchanged again and the login goes on.
        QTest::newRow("inside the reuse interval") << "30" << 200 << 200;
        // Outside it the spent token is taken for a stolen one: the whole login ends.
        QTest::newRow("outside the reuse interval") << "0" << 401 << 401;
    }
    void oldTokenOnTheOtherReplica() {
        QFETCH(QString, reuseInterval);
        QFETCH(int, oldTokenStatus);
        QFETCH(int, newTokenStatus);
        startReplicas({QStringLiteral("--refresh-reuse-interval"), reuseInterval});
        const Account account = signup(client(0));
        // Rotating on replica 0 spends the original refresh token.
        const HttpReply rotated = client(0).postJson(
            QStringLiteral("/auth/refresh"), {{QStringLiteral("refresh_token"), account.refreshToken}});
        QCOMPARE(rotated.status, 200);
        // The spent token is then replayed on replica 1, which has to learn about the rotation
        // from the shared database.
        const HttpReply old = client(1).postJson(QStringLiteral("/auth/refresh"),
                                                 {{QStringLiteral("refresh_token"), account.refreshToken}});
        QCOMPARE(old.status, oldTokenStatus);
        // The rotated token only works while the login is still alive, so it gives 401 when the
        // replay ended the login.
        QCOMPARE(client(1)
                     .postJson(QStringLiteral("/auth/refresh"),
                               {{QStringLiteral("refresh_token"), refreshTokenOf(rotated)}})
                     .status,
                 newTokenStatus);
    }

    // An attacker spreading guesses over the replicas gets no more of them than on one.
    void failedLoginsAreCountedAcrossReplicas() {
        startReplicas();
        const Account account = signup(client(0));
        // Every attempt carries the same X-Forwarded-For address, so all failures belong to one
        // client. The device ids differ so that no failure counts for the account's own device.
        const auto login = [&](int replica, const QString& password, const QString& device) {
            QJsonObject body = loginBody(account.email, password);
            body[QStringLiteral("device_id")] = device;
            return client(replica)
                .send("POST", QStringLiteral("/auth/login"),
                      QJsonDocument(body).toJson(QJsonDocument::Compact), QString(), 30000,
                      {qMakePair(QByteArray("X-Forwarded-For"), QByteArray("203.0.113.7"))})
                .status;
        };
        // i % 2 spreads the five failures as three on replica 0 and two on replica 1.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login(i % 2, QStringLiteral("wrong"), QStringLiteral("thief-%1").arg(i)), 401);
        QCOMPARE(login(0, account.password, QStringLiteral("new-laptop")), 429);
        QCOMPARE(login(1, account.password, QStringLiteral("new-laptop")), 429);
        // The account's own device is not held back by strangers' failures, on either.
        QCOMPARE(login(1, account.password, QStringLiteral("test-device")), 200);
    }

    // A replica that dies while clients are busy: haproxy sends what would have gone to it (and
    // what it dropped unanswered) to the other, and no client sees a failure.
    void replicaKilledUnderLoad() {
        startReplicas();
        startBalancer();
        ServerClient front(m_balancer->baseUrl());
        QTRY_COMPARE(front.get(QStringLiteral("/health")).status, 200);
        const Account account = signup(front);
        QVERIFY(!account.accessToken.isEmpty());

        // 300 requests with 8 in flight at a time.
        constexpr int kRequests = 300;
        constexpr int kInFlight = 8;
        QNetworkAccessManager network;
        QHash<int, int> statuses;
        int sent = 0;
        int done = 0;
        // A std::function lets the lambda start itself again from a reply's finished handler. Each
        // finished reply starts one more until 300 have been sent, keeping 8 open.
        std::function<void()> sendOne = [&] {
            QNetworkRequest request(QUrl(m_balancer->baseUrl() + QStringLiteral("/auth/me")));
            request.setRawHeader("Authorization", "Bearer " + account.accessToken.toUtf8());
            QNetworkReply* reply = network.get(request);
            ++sent;
            // The lambda captures locals by reference. They stay alive because the QTRY below
            // waits until every reply has finished.
            connect(reply, &QNetworkReply::finished, this, [&, reply] {
                ++statuses[reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()];
                reply->deleteLater();
                // When done reaches 100 (300 / 3), replica 0 gets SIGKILL. It cannot drain, so
                // requests it was handling are dropped unanswered.
                if (++done == kRequests / 3)
                    ::kill(static_cast<pid_t>(m_replicas->replica(0).process().processId()), SIGKILL);
                if (sent < kRequests)
                    sendOne();
            });
        };
        for (int i = 0; i < kInFlight; ++i)
            sendOne();
        QTRY_COMPARE_WITH_TIMEOUT(done, kRequests, 60000);
        // All 300 requests ended with 200, so none saw another status.
        QCOMPARE(statuses.value(200), kRequests);
        // Confirms the kill really ended replica 0, so the test did not pass on two live replicas.
        QCOMPARE(m_replicas->replica(0).process().state(), QProcess::NotRunning);
    }

    // Behind the balancer the replicas cap no client (every connection comes from haproxy), so
    // haproxy caps the connections each client holds.
    void balancerCapsConnectionsPerClient() {
        startReplicas();
        startBalancer();
        const quint16 port = static_cast<quint16>(QUrl(m_balancer->baseUrl()).port());
        // A raw HTTP/1.1 request written straight to each socket, with an arbitrary Host header.
        const QByteArray health = "GET /health HTTP/1.1\r\nHost: zazizeru\r\n\r\n";
        // haproxy may take the connections in any order, so which one is refused is not known:
        // one over the cap is, and the rest are served.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        // 33 connections: one more than the 32 that the final comparison expects to be served.
        for (int i = 0; i < 33; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, port);
            // The one over the cap may be closed before the connection is reported.
            sockets.back()->waitForConnected(5000);
        }
        int served = 0;
        int refused = 0;
        for (auto& socket : sockets) {
            // A socket that never reached ConnectedState counts as refused.
            if (socket->state() != QAbstractSocket::ConnectedState) {
                ++refused;
                continue;
            }
            socket->write(health);
            // Waits until the reply arrives or the connection is closed, whichever comes first.
            QTRY_VERIFY_WITH_TIMEOUT(
                socket->bytesAvailable() > 0 || socket->state() == QAbstractSocket::UnconnectedState, 10000);
            // Only a 200 status line counts as served. A closed socket or any other reply counts
            // as refused.
            if (socket->readAll().startsWith("HTTP/1.1 200"))
                ++served;
            else
                ++refused;
        }
        QCOMPARE(served, 32);
        QCOMPARE(refused, 1);
    }

    // A streamed transcription lives in the replica that opened it: every piece, each on a
    // connection of its own, reaches that replica through the balancer.
    void streamStaysOnItsReplica() {
        startReplicas();
        startBalancer();
        ServerClient front(m_balancer->baseUrl());
        QTRY_COMPARE(front.get(QStringLiteral("/health")).status, 200);
        const Account account = signup(front);
        const QString sentence = QStringLiteral("tell me about a project you are proud of");
        // The sentence is spoken at 16000 samples per second to match the sample_rate the stream
        // is opened with.
        const QByteArray pcm = pcmOf(speak(sentence, {QStringLiteral("-r"), QStringLiteral("16000")}));
        QVERIFY(!pcm.isEmpty());

        const HttpReply opened =
            front.postJson(QStringLiteral("/transcribe/stream"), {{QStringLiteral("sample_rate"), 16000}},
                           account.accessToken);
        QCOMPARE(opened.status, 200);
        const QString id = opened.json().value(QStringLiteral("stream_id")).toString();
        // 16000 / 5 = 3200 samples per 200 ms, times 2 bytes per sample, gives 6400 bytes.
        constexpr qsizetype kPieceBytes = 16000 / 5 * 2; // 200 ms
        // The path carries the offset in samples, at / 2. For example, the third piece starts at
        // byte 12800, which is sample 6400.
        for (qsizetype at = 0; at < pcm.size(); at += kPieceBytes) {
            // A new client per piece puts each piece on its own connection, so the balancer has to
            // route by stream, not by connection.
            ServerClient fresh(m_balancer->baseUrl());
            QCOMPARE(
                fresh.post(streamPath("audio", id, at / 2), pcm.mid(at, kPieceBytes), account.accessToken)
                    .status,
                200);
        }
        ServerClient last(m_balancer->baseUrl());
        // The end request carries the total number of samples sent.
        const HttpReply end = last.post(streamPath("end", id, pcm.size() / 2), {}, account.accessToken);
        QCOMPARE(end.status, 200);
        const QString heard = end.json().value(QStringLiteral("text")).toString();
        // A word error rate below 0.5 tolerates recognition mistakes but still needs most words
        // right.
        QVERIFY2(wordErrors(spokenWords(sentence), spokenWords(heard)).rate() < 0.5, qPrintable(heard));
    }

    // Without the database every replica says so (503, and /health fails so haproxy takes it
    // out); when it returns they carry on by themselves.
    void databaseStoppedAndStarted() {
        startReplicas();
        startBalancer();
        ServerClient front(m_balancer->baseUrl());
        QTRY_COMPARE(front.get(QStringLiteral("/health")).status, 200);
        const Account account = signup(front);

        QVERIFY(m_cluster->stop());
        // Each replica is asked directly, not through the balancer.
        for (int i = 0; i < 2; ++i) {
            const HttpReply health = client(i).get(QStringLiteral("/health"));
            QCOMPARE(health.status, 503);
            QCOMPARE(health.json()[QStringLiteral("database")][QStringLiteral("status")].toString(),
                     QStringLiteral("unreachable"));
            const HttpReply login =
                client(i).postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password));
            QCOMPARE(login.status, 503);
            QCOMPARE(login.detail(),
                     QStringLiteral("The account database cannot be reached; try again shortly"));
        }
        // QTRY because the balancer's answer changes only after its own health checks have failed.
        QTRY_COMPARE(front.get(QStringLiteral("/health")).status, 503);

        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        // Right after the database returns, both replicas are healthy again without a restart.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(client(i).get(QStringLiteral("/health")).status, 200);
        // QTRY because haproxy adds the replicas back only after its checks pass.
        QTRY_COMPARE(
            front.postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password)).status,
            200);
        // The database outage must produce no "internal error" in either log.
        for (int i = 0; i < 2; ++i)
            QVERIFY(!m_replicas->replica(i).log().contains("internal error"));
    }

    // A replica that would sign with another key than the rest does not start.
    void replicaWithAnotherKeyRefusesToStart_data() {
        QTest::addColumn<QString>("secret");
        QTest::newRow("another secret") << "another-signing-secret-of-forty-characters!";
        // The empty row removes the secret entirely, so the stranger would make a key of its own.
        QTest::newRow("no secret: a key of its own") << "";
    }
    void replicaWithAnotherKeyRefusesToStart() {
        QFETCH(QString, secret);
        startReplicas();
        ServerProcess stranger{QStringLiteral(ZAZ_SERVER_BINARY)};
        // The stranger points at the database the running replicas already use.
        stranger.setArguments({QStringLiteral("--database"), m_databaseUrl});
        if (secret.isEmpty())
            stranger.removeEnvironmentValue(QStringLiteral("ZAZ_JWT_SECRET"));
        else
            stranger.setEnvironmentValue(QStringLiteral("ZAZ_JWT_SECRET"), secret);
        QVERIFY(!stranger.start());
        QCOMPARE(stranger.process().state(), QProcess::NotRunning);
        // Exit code 1 here, unlike the code 2 of a refused command line.
        QCOMPARE(stranger.process().exitCode(), 1);
        const QString log = QString::fromUtf8(stranger.log());
        QVERIFY2(log.contains(QStringLiteral("in use with another signing key")), qPrintable(log));
        QVERIFY2(!log.contains(m_cluster->password()), "the database password reached the log");
    }

private:
    void startReplicas(const QStringList& arguments = {}) {
        // Each test gets a fresh database, so accounts from earlier tests never show up.
        m_databaseUrl = m_cluster->createDatabase();
        QVERIFY(!m_databaseUrl.isEmpty());
        m_replicas = std::make_unique<ReplicaSet>(QStringLiteral(ZAZ_SERVER_BINARY), m_databaseUrl, kSecret);
        QVERIFY2(m_replicas->start(2, arguments), qPrintable(m_replicas->error()));
        for (int i = 0; i < 2; ++i) {
            m_clients.push_back(std::make_unique<ServerClient>(m_replicas->replica(i).baseUrl()));
            // Each replica's log is checked for the database password right after start.
            QVERIFY(!m_replicas->replica(i).log().contains(m_cluster->password().toUtf8()));
        }
    }

    void startBalancer() {
        // Points haproxy at the replicas' addresses using the config file ZAZ_HAPROXY_CONFIG.
        m_balancer = std::make_unique<HaproxyProcess>(QStringLiteral(ZAZ_HAPROXY_CONFIG));
        QVERIFY2(m_balancer->start(m_replicas->addresses()), qPrintable(m_balancer->error()));
    }

    // at() throws on an index outside 0 and 1, which are the only replicas startReplicas creates.
    ServerClient& client(int replica) { return *m_clients.at(static_cast<std::size_t>(replica)); }

    std::unique_ptr<PostgresCluster> m_cluster;
    QString m_databaseUrl;
    std::unique_ptr<ReplicaSet> m_replicas;
    std::unique_ptr<HaproxyProcess> m_balancer;
    std::vector<std::unique_ptr<ServerClient>> m_clients;
};

ZAZ_TEST_MAIN(TestServerReplicas)
#include "TestServerReplicas.moc"
