#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zaz::test {

// Runs a real zazizeru-server on a free loopback port with its own temporary data folder.
// The port is read from the service's "listening on" log line (it is started with port 0).
class ServerProcess {
public:
    // program: path of the zazizeru-server binary.
    explicit ServerProcess(QString program);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Extra command-line arguments (besides --listen and --data-dir) and environment.
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    void setEnvironmentValue(const QString& name, const QString& value) { m_environment.insert(name, value); }
    void removeEnvironmentValue(const QString& name) { m_environment.remove(name); }
    // Another data folder than the temporary one (to restart on the same accounts).
    void setDataDir(const QString& path) { m_dataDirOverride = path; }

    // Starts it and waits until it listens; false (with the log) when it did not come up.
    bool start(int timeoutMs = 15000);
    // SIGTERM and wait; returns the exit code, or -1 when it had to be killed.
    int stop(int timeoutMs = 10000);

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString dataDir() const { return m_dataDirOverride.isEmpty() ? m_dataDir.path() : m_dataDirOverride; }
    // A memory figure of /proc/<pid>/status in KiB ("VmHWM": the most it has held resident so far,
    // "VmRSS": resident now); -1 when it is not running.
    qint64 memoryKiB(const QString& field) const;
    // Starts VmHWM again from what is resident now.
    bool resetPeakMemory();
    // Everything it wrote to stderr so far.
    QByteArray log();
    // Its highest resident memory so far (VmHWM), in KiB; -1 when it is not running.
    qint64 peakMemoryKiB() const;
    QProcess& process() { return m_process; }

private:
    QString m_program;
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    QTemporaryDir m_dataDir;
    QProcess m_process;
    QString m_dataDirOverride;
    QByteArray m_log;
    quint16 m_port = 0;
};

} // namespace zaz::test
