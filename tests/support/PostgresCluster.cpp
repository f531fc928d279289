/*
 * Builds a throwaway PostgreSQL cluster. The constructor picks the newest installed server, writes
 * a random password to a file, runs initdb on a temporary data folder, picks a free loopback port
 * and starts postgres. Under root, each program is launched through the command held in m_asUser
 * so that it runs as the test user. Each failing step sets m_error and returns early, leaving
 * m_port at zero so that start() refuses. Databases are reached through libpq on that port, with
 * the password in the URL.
 */
#include "tests/support/PostgresCluster.h"

#include "tests/support/TestUser.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

namespace zaz::test {

namespace {

// The newest PostgreSQL server of Debian's packages.
QString serverBinDir() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Version folders are sorted by number, so 16 comes after 9 where a sort by name would not.
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // Walks from the highest version down and takes the first that has both initdb and postgres;
    // the result is empty when none has both.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return {};
}

quint16 freePort() {
    // Asking for port 0 lets the system choose one; the probe closes when it goes out of scope,
    // which frees the port for postgres to take.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

PostgresCluster::PostgresCluster()
    : m_binDir(serverBinDir())
    , m_password(QUuid::createUuid().toString(QUuid::Id128)) {
    if (m_binDir.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL is not installed (Debian's postgresql package)");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a folder for the cluster");
        return;
    }
    if (::geteuid() == 0) {
        const passwd* user = testUser();
        if (!user || ::chown(m_dir.path().toUtf8().constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the cluster's folder to %1").arg(QLatin1String(kTestUser));
            return;
        }
        m_asUser = asTestUser(*user);
    }
    QFile passwordFile(m_dir.filePath(QStringLiteral("password")));
    if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(m_password.toUtf8() + '\n') < 0) {
        m_error = QStringLiteral("cannot write the password file");
        return;
    }
    passwordFile.close();
    // The file can be read by others too, so the test user can read it when initdb runs as that
    // user.
    passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther);

    QProcess initdb;
    QStringList arguments;
    // The first element of m_asUser is the program, and the rest are its arguments; the real
    // program and its own arguments follow them.
    for (const QByteArray& part : m_asUser.mid(1))
        arguments << QString::fromUtf8(part);
    const QString initdbProgram = m_binDir + QStringLiteral("/initdb");
    arguments << initdbProgram << QStringLiteral("--pgdata=") + m_dir.filePath(QStringLiteral("data"))
              << QStringLiteral("--username=") + QLatin1String(kUser)
              << QStringLiteral("--pwfile=") + passwordFile.fileName()
              << QStringLiteral("--auth=scram-sha-256") << QStringLiteral("--encoding=UTF8")
              << QStringLiteral("--no-locale") << QStringLiteral("--no-sync");
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    // Without a wrapper, the first argument, initdb's path, is taken out to become the program.
    if (m_asUser.isEmpty())
        initdb.start(arguments.takeAt(0), arguments);
    else
        initdb.start(QString::fromUtf8(m_asUser.first()), arguments);
    // Waits up to two minutes; a timeout, a crash or a nonzero exit all count as failure, and
    // initdb's merged output goes into the error.
    if (!initdb.waitForFinished(120000) || initdb.exitStatus() != QProcess::NormalExit ||
        initdb.exitCode() != 0) {
        m_error = QStringLiteral("initdb failed: ") + QString::fromUtf8(initdb.readAll());
        return;
    }
    m_port = freePort();
    start();
}

PostgresCluster::~PostgresCluster() {
    stop();
}

bool PostgresCluster::start() {
    if (m_binDir.isEmpty() || m_port == 0)
        return false;
    QStringList arguments;
    for (const QByteArray& part : m_asUser.mid(1))
        arguments << QString::fromUtf8(part);
    // Quick rather than durable: the data lives as long as the test.
    arguments << m_binDir + QStringLiteral("/postgres") << QStringLiteral("-D")
              << m_dir.filePath(QStringLiteral("data")) << QStringLiteral("-p") << QString::number(m_port)
              << QStringLiteral("-k") << m_dir.path() << QStringLiteral("-c")
              << QStringLiteral("listen_addresses=127.0.0.1") << QStringLiteral("-c")
              << QStringLiteral("fsync=off") << QStringLiteral("-c") << QStringLiteral("full_page_writes=off")
              << QStringLiteral("-c") << QStringLiteral("max_connections=200");
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Output is appended to a single log file, so a restart keeps the lines of the earlier run.
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    if (m_asUser.isEmpty())
        m_server.start(arguments.takeAt(0), arguments);
    else
        m_server.start(QString::fromUtf8(m_asUser.first()), arguments);
    if (!m_server.waitForStarted() || !waitUntilReady()) {
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        // Only the last 2000 bytes of the log go into the error.
        m_error = QStringLiteral("postgres did not start: ") + QString::fromUtf8(log.readAll().right(2000));
        return false;
    }
    m_error.clear();
    return true;
}

bool PostgresCluster::waitUntilReady() {
    // Polls the postgres maintenance database every 50 ms for up to a minute, and stops early if
    // the process exits.
    const QByteArray conninfo = url(QStringLiteral("postgres")).toUtf8();
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
        if (PQping(conninfo.constData()) == PQPING_OK)
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool PostgresCluster::stop() {
    if (m_server.state() == QProcess::NotRunning)
        return true;
    // setpriv passes itself over to postgres (exec), so the signal reaches the server.
    ::kill(static_cast<pid_t>(m_server.processId()), SIGINT);
    if (m_server.waitForFinished(30000))
        return true;
    m_server.kill();
    return m_server.waitForFinished(5000);
}

QString PostgresCluster::url(const QString& database, bool withPassword) const {
    return QStringLiteral("postgresql://%1%2@127.0.0.1:%3/%4")
        .arg(QLatin1String(kUser), withPassword ? QLatin1Char(':') + m_password : QString(),
             QString::number(m_port), database);
}

bool PostgresCluster::execute(const QString& database, const QByteArray& sql) const {
    // The deleters free both the connection and the result on every return path.
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(url(database).toUtf8().constData()),
                                                            &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        qWarning() << "cannot connect to the test database:" << PQerrorMessage(connection.get());
        return false;
    }
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.constData()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        qWarning() << "test SQL failed:" << PQresultErrorMessage(result.get());
        return false;
    }
    return true;
}

QString PostgresCluster::createDatabase() {
    // Names count up for each fixture, test1, test2 and so on, so each call makes a new database.
    const QString name = QStringLiteral("test%1").arg(++m_databases);
    if (!execute(QStringLiteral("postgres"), "CREATE DATABASE " + name.toUtf8()))
        return {};
    return url(name);
}

} // namespace zaz::test
