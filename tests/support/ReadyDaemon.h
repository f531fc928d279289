#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace zaz::test {

// A helper server for tests that says it is ready by writing one line to a pipe whose descriptor
// number it is given on its command line (Xvfb -displayfd, dbus-daemon --print-address; always
// 3). Its output goes to /dev/null; it is ended when this goes away, or when the test process
// dies.
class ReadyDaemon {
public:
    // `commandLine` builds the arguments, program name first, from the descriptor number.
    explicit ReadyDaemon(const std::function<QList<QByteArray>(const QByteArray& fd)>& commandLine);
    ~ReadyDaemon();
    ReadyDaemon(const ReadyDaemon&) = delete;
    ReadyDaemon& operator=(const ReadyDaemon&) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Its process, for a test that stops it for a while (SIGSTOP, then SIGCONT).
    pid_t pid() const { return m_pid; }
    // The line the daemon wrote, without its line end.
    QByteArray readyLine() const { return m_line; }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QByteArray m_line;
    QString m_error;
};

} // namespace zaz::test
