#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zaz::test {

// haproxy in the foreground with a configuration file that takes its addresses from the
// environment (ZAZ_FRONT, ZAZ_REPLICA_A, ZAZ_REPLICA_B, ZAZ_CONNECTIONS_PER_CLIENT): in front of
// service replicas on loopback, listening on a free loopback port. Ended when this goes away.
class HaproxyProcess {
public:
    explicit HaproxyProcess(QString configFile);
    ~HaproxyProcess();
    HaproxyProcess(const HaproxyProcess&) = delete;
    HaproxyProcess& operator=(const HaproxyProcess&) = delete;

    // False when Debian's haproxy is not installed.
    static bool installed();
    // Starts it before the replicas given as HOST:PORT (two); true once it accepts connections.
    bool start(const QStringList& replicas, int connectionsPerClient = 32);
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString error() const { return m_error; }

private:
    QString m_configFile;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace zaz::test
