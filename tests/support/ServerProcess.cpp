/*
 * Launches the server binary as a child process and collects its stderr into a growing log. It
 * learns the port by matching the "listening on" line in that log. The constructor removes
 * configuration variables from a copy of the system environment, and the setters change that copy.
 * start() applies the environment and arguments each time, so they must be set before start().
 * log() is the one place that drains stderr, so start(), stop() and callers all see the same
 * buffer. The memory figures read /proc for the running child and give -1 once it has ended.
 */
#include "tests/support/ServerProcess.h"

#include "tests/support/ProcMemory.h"

#include <QRegularExpression>
#include <QTest>

namespace zaz::test {

ServerProcess::ServerProcess(QString program)
    : m_program(std::move(program))
    , m_environment(QProcessEnvironment::systemEnvironment()) {
    // A test decides itself which engines, database, key and mail relay the service gets.
    for (const char* name :
         {"ZAZ_JWT_SECRET", "ZAZ_JWT_KEY_FILE", "ZAZ_DATABASE_URL", "ZAZ_LLM_URL", "ZAZ_LLM_MODEL",
          "ZAZ_LLM_API_KEY", "ZAZ_STT", "ZAZ_STT_URL", "ZAZ_STT_MODEL", "ZAZ_STT_API_KEY", "ZAZ_SMTP_URL",
          "ZAZ_SMTP_USER", "ZAZ_SMTP_PASSWORD", "ZAZ_SMTP_TIMEOUT", "ZAZ_MAIL_FROM"})
        m_environment.remove(QString::fromLatin1(name));
    // Nor does it look for a model server of this machine unless a test asks it to.
    m_environment.insert(QStringLiteral("ZAZ_LLM_AUTODETECT"), QStringLiteral("0"));
}

// A child that is still starting or running is stopped, with five seconds to end before stop()
// kills it.
ServerProcess::~ServerProcess() {
    if (m_process.state() != QProcess::NotRunning)
        stop(5000);
}

// Whatever stderr holds now is appended to m_log. Only start() clears that buffer, so each run
// begins with a fresh log.
QByteArray ServerProcess::log() {
    m_log += m_process.readAllStandardError();
    return m_log;
}

qint64 ServerProcess::memoryKiB(const QString& field) const {
    if (m_process.state() != QProcess::Running)
        return -1;
    return procFieldKiB(procFile(m_process.processId(), QStringLiteral("status")), field);
}

bool ServerProcess::resetPeakMemory() {
    return m_process.state() == QProcess::Running && resetPeakResident(m_process.processId());
}

qint64 ServerProcess::peakMemoryKiB() const {
    return memoryKiB(QStringLiteral("VmHWM"));
}

// Port 0 lets the system choose a free port. m_port is reset to 0 so that the wait below only
// accepts a port printed by this run.
bool ServerProcess::start(int timeoutMs) {
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--data-dir"), dataDir()};
    arguments += m_arguments;
    m_process.setProcessEnvironment(m_environment);
    m_process.setProgram(m_program);
    m_log.clear();
    m_port = 0;
    m_process.setArguments(arguments);
    m_process.setReadChannel(QProcess::StandardError);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs))
        return false;

    // The event loop keeps running meanwhile: a fake model in this process may be asked
    // something before the service listens.
    static const QRegularExpression listening(QStringLiteral("listening on https?://[^ ]*:(\\d+)"));
    const bool ended = QTest::qWaitFor(
        [this] {
            if (const auto match = listening.match(QString::fromUtf8(log())); match.hasMatch())
                m_port = static_cast<quint16>(match.captured(1).toUInt());
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return ended && m_port != 0;
}

int ServerProcess::stop(int timeoutMs) {
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    m_process.terminate();
    // When the child does not end within the timeout it is killed and -1 is returned, but its last
    // output is still collected into the log.
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        log();
        return -1;
    }
    log();
    // A child ended by a signal reports -1 rather than an exit code.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace zaz::test
