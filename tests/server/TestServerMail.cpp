// Password reset mail through a real SMTP relay on loopback (Debian's aiosmtpd, run by
// tests/support/smtp_sink.py), and through relays that refuse or never answer: the request
// always answers at once, and the log says where each mail went.

#include "tests/server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace zaz::test;

namespace {

// The relay: aiosmtpd keeping each accepted message as a JSON file.
class SmtpSink {
public:
    // Runs the sink script with the message folder and any options. It learns the port by waiting
    // for "listening on N" on stdout, allowing up to 15 s between reads; otherwise it prints
    // stderr and fails.
    bool start(const QStringList& options = {}) {
        m_process.setProgram(QStringLiteral(ZAZ_SYSTEM_PYTHON));
        m_process.setArguments(QStringList{QStringLiteral(ZAZ_SMTP_SINK), m_folder.path()} + options);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on (\\d+)"));
        // Output is gathered across reads because the "listening" line may arrive in pieces.
        while (m_process.waitForReadyRead(15000)) {
            m_output += m_process.readAllStandardOutput();
            if (const auto match = listening.match(QString::fromUtf8(m_output)); match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return true;
            }
        }
        qWarning().noquote() << "the mail sink did not start:" << m_process.readAllStandardError();
        return false;
    }
    // The sink is asked to stop first and killed only if it has not exited within 5 s.
    ~SmtpSink() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    // The URL carries no credentials; the tests compare it with how the service names the relay in
    // its log.
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    // Reads every *.json file in name order. A file that cannot be opened is skipped, and a file
    // that is not a JSON object adds an empty object.
    QList<QJsonObject> messages() const {
        QList<QJsonObject> out;
        const QDir folder(m_folder.path());
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                out.append(QJsonDocument::fromJson(file.readAll()).object());
        }
        return out;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// The tests expect this to be the address of the account that startServer signs up, which the log
// calls user 1.
const QByteArray kForgotBody = R"({"email":"ada@example.com"})";

} // namespace

// Each test starts its own service, pointed at a relay of its own, and cleanup stops that service
// after the test.
class TestServerMail : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<ServerClient> m_client;

    // A service start only counts if the signup that follows returns an access token, so the reset
    // mail has an account to go to.
    bool startServer(const EnvList& environment) {
        m_server = zaz::test::startServer({}, environment);
        if (!m_server)
            return false;
        m_client = std::make_unique<ServerClient>(m_server->baseUrl());
        return !signup(*m_client).accessToken.isEmpty();
    }

    HttpReply forgotPassword() {
        return m_client->post(QStringLiteral("/auth/forgot-password"), kForgotBody);
    }

private slots:
    // Runs after every test function. The stop must exit with 0; a test that already stopped and
    // reset m_server leaves nothing to stop here.
    void cleanup() {
        m_client.reset();
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        m_server.reset();
    }

    void resetMailGoesThroughTheRelay() {
        SmtpSink sink;
        QVERIFY(sink.start());
        QVERIFY(startServer({{QStringLiteral("ZAZ_SMTP_URL"), sink.url()},
                             {QStringLiteral("ZAZ_MAIL_FROM"), QStringLiteral("accounts@zazizeru.test")}}));
        // The relay is named in the log when the service starts, before any mail is sent.
        QVERIFY(m_server->log().contains("mail: to " + sink.url().toUtf8()));

        const HttpReply reply = forgotPassword();
        QCOMPARE(reply.status, 200);
        // Delivery happens after the 200 has been sent, so the sink's folder is polled for up to
        // 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(sink.messages().size(), 1, 20000);
        const QJsonObject message = sink.messages().first();
        QCOMPARE(message.value(QStringLiteral("mail_from")).toString(),
                 QStringLiteral("accounts@zazizeru.test"));
        QCOMPARE(message.value(QStringLiteral("rcpt_tos")).toArray(),
                 QJsonArray{QStringLiteral("ada@example.com")});
        const QString data = message.value(QStringLiteral("data")).toString();
        QVERIFY(data.contains(QStringLiteral("Subject: Reset your ZazizeRU password\r\n")));
        QVERIFY(data.contains(QStringLiteral("From: ZazizeRU <accounts@zazizeru.test>\r\n")));
        // The reset code is a line of at least 40 URL-safe base64 characters, with a blank line
        // before and after it in the raw message.
        const auto code =
            QRegularExpression(QStringLiteral("\\r\\n\\r\\n([A-Za-z0-9_-]{40,})\\r\\n\\r\\n")).match(data);
        QVERIFY2(code.hasMatch(), qPrintable(data));
        QTRY_VERIFY(
            m_server->log().contains("password reset mail for user 1 sent through " + sink.url().toUtf8()));
        // When delivery through the relay works, no outbox folder is created under the service's
        // data directory.
        QVERIFY(!QDir(m_server->dataDir() + QStringLiteral("/outbox")).exists());

        // The code from the mail sets a new password.
        const HttpReply reset =
            m_client->postJson(QStringLiteral("/auth/reset-password"),
                               {{QStringLiteral("token"), code.captured(1)},
                                {QStringLiteral("new_password"), QStringLiteral("brand new")}});
        // The code from the mail must be accepted, and the new password must then log in.
        QCOMPARE(reset.status, 200);
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/login"),
                                loginBody(QStringLiteral("ada@example.com"), QStringLiteral("brand new")))
                     .status,
                 200);
    }

    void relayCredentials_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("in the URL") << "url"
                                    << "s3cret-relay" << true;
        QTest::newRow("in the environment") << "environment"
                                            << "s3cret-relay" << true;
        QTest::newRow("a wrong password") << "environment"
                                          << "not-the-password" << false;
    }
    void relayCredentials() {
        QFETCH(QString, where);
        QFETCH(QString, password);
        QFETCH(bool, delivered);
        SmtpSink sink;
        // The sink accepts only the login mailer with the password s3cret-relay, so the row with
        // the wrong password must not deliver.
        QVERIFY(sink.start({QStringLiteral("--login"), QStringLiteral("mailer:s3cret-relay")}));
        EnvList environment;
        // In the "url" rows the credentials are written into the relay URL itself; in the other
        // rows they come from separate variables.
        if (where == QLatin1String("url")) {
            environment.append(
                {QStringLiteral("ZAZ_SMTP_URL"),
                 QStringLiteral("smtp://mailer:%1@127.0.0.1:%2").arg(password).arg(sink.port())});
        } else {
            environment.append({QStringLiteral("ZAZ_SMTP_URL"), sink.url()});
            environment.append({QStringLiteral("ZAZ_SMTP_USER"), QStringLiteral("mailer")});
            environment.append({QStringLiteral("ZAZ_SMTP_PASSWORD"), password});
        }
        QVERIFY(startServer(environment));
        QCOMPARE(forgotPassword().status, 200);
        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(sink.messages().size(), 1, 20000);
            QCOMPARE(sink.messages().first().value(QStringLiteral("login")).toString(),
                     QStringLiteral("mailer"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_server->log().contains("password reset mail for user 1 not delivered"),
                                     20000);
            QCOMPARE(sink.messages().size(), 0);
        }
        // The relay is named without its credentials, wherever they came from.
        QVERIFY(!m_server->log().contains(password.toUtf8()));
        // However the credentials were given, the log names the relay by the bare sink.url().
        QVERIFY(m_server->log().contains("mail: to " + sink.url().toUtf8()));
    }

    void refusingRelayIsLoggedAndTheRequestAnswersAsUsual() {
        SmtpSink sink;
        QVERIFY(sink.start({QStringLiteral("--refuse")}));
        QVERIFY(startServer({{QStringLiteral("ZAZ_SMTP_URL"), sink.url()}}));
        // The reply for an address with no account is taken first, so it can be compared byte for
        // byte with the reply for the known address.
        const HttpReply unknown =
            m_client->postJson(QStringLiteral("/auth/forgot-password"),
                               {{QStringLiteral("email"), QStringLiteral("nobody@example.com")}});
        const HttpReply reply = forgotPassword();
        QCOMPARE(reply.status, 200);
        // The bodies are identical, so the reply does not tell whether the address has an account
        // or whether the relay refused.
        QCOMPARE(reply.body, unknown.body);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server->log().contains("password reset mail for user 1 not delivered: the relay " +
                                     sink.url().toUtf8() + " failed: "),
            20000);
        QCOMPARE(sink.messages().size(), 0);
    }

    // A relay that accepts the connection and then says nothing: the request answers while the
    // delivery still waits, the delivery is given up after the timeout, and stopping the service
    // does not wait for a delivery under way.
    void silentRelayHoldsNothingBack_data() {
        QTest::addColumn<int>("timeoutSeconds");
        QTest::newRow("long timeout, stopped meanwhile") << 300;
        QTest::newRow("short timeout") << 1;
    }
    void silentRelayHoldsNothingBack() {
        QFETCH(int, timeoutSeconds);
        // This server accepts the connection but never reads or writes, which leaves the delivery
        // waiting on the relay.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QVERIFY(startServer(
            {{QStringLiteral("ZAZ_SMTP_URL"), QStringLiteral("smtp://127.0.0.1:%1").arg(silent.serverPort())},
             {QStringLiteral("ZAZ_SMTP_TIMEOUT"), QString::number(timeoutSeconds)}}));
        QCOMPARE(forgotPassword().status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 20000);
        // The accepted socket is kept alive in this unique_ptr, so the service's delivery is not
        // ended by a closed connection.
        std::unique_ptr<QTcpSocket> connection(silent.nextPendingConnection());
        // Other requests go on meanwhile.
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);

        // With the 300 s timeout, the stop must end the waiting delivery. The "not delivered" line
        // must be absent before the stop and present after it.
        if (timeoutSeconds > 1) {
            QVERIFY(!m_server->log().contains("not delivered"));
            QCOMPARE(m_server->stop(), 0);
            QVERIFY(m_server->log().contains("password reset mail for user 1 not delivered: the relay"));
            // m_server is reset so that cleanup does not try to stop the service a second time.
            m_server.reset();
            return;
        }
        // With the 1 s timeout, the delivery gives up on its own, and the log line must say that
        // it timed out.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server->log().contains("password reset mail for user 1 not delivered: the relay"), 20000);
        QVERIFY(m_server->log().contains("timed out"));
    }
};

ZAZ_TEST_MAIN(TestServerMail)
#include "TestServerMail.moc"
