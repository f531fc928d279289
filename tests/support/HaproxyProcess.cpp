/*
 * Runs haproxy as a child process on a free loopback port, passing it addresses through
 * environment variables. It counts as ready once a TCP connection to that port succeeds, and the
 * destructor stops it.
 */
#include "tests/support/HaproxyProcess.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace zaz::test {

namespace {

// Only these two folders are searched; the result is empty when haproxy is in neither.
QString haproxyProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

} // namespace

HaproxyProcess::HaproxyProcess(QString configFile)
    : m_configFile(std::move(configFile)) {}

HaproxyProcess::~HaproxyProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        // Asks it to stop first, kills it after five seconds, then waits to collect its exit.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
}

bool HaproxyProcess::installed() {
    return !haproxyProgram().isEmpty();
}

bool HaproxyProcess::start(const QStringList& replicas, int connectionsPerClient) {
    {
        // The port is taken from a throwaway server and released at scope end, so haproxy can bind
        // it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZAZ_FRONT"), QStringLiteral("127.0.0.1:%1").arg(m_port));
    // Fewer than two replicas leave the missing variables empty.
    environment.insert(QStringLiteral("ZAZ_REPLICA_A"), replicas.value(0));
    environment.insert(QStringLiteral("ZAZ_REPLICA_B"), replicas.value(1));
    environment.insert(QStringLiteral("ZAZ_CONNECTIONS_PER_CLIENT"), QString::number(connectionsPerClient));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -db: in the foreground, so it ends with the test.
    m_process.start(haproxyProgram(), {QStringLiteral("-db"), QStringLiteral("-f"), m_configFile});
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("haproxy did not start");
        return false;
    }
    const QDeadlineTimer deadline(15000);
    // Each attempt waits up to 200 ms to connect, then waitForFinished(50) pauses briefly and
    // notices an early exit. The loop ends on success, on process exit, or after 15 seconds.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        m_process.waitForFinished(50);
    }
    // Channels are merged, so this includes whatever haproxy printed on standard error.
    m_error = QStringLiteral("haproxy is not listening: ") + QString::fromUtf8(m_process.readAll());
    return false;
}

} // namespace zaz::test
