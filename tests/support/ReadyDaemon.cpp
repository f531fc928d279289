/*
 * Starts a helper program as a child and blocks until the program writes one line to descriptor 3,
 * then stops it with SIGTERM on destruction. The child gets the pipe's write end as 3; the parent
 * reads the line from the read end. If no full line arrives, the child is killed and reaped, m_pid
 * becomes -1 and isRunning() is false.
 */
#include "tests/support/ReadyDaemon.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zaz::test {

namespace {
// The same number in every daemon: a shell (sway's exec) can name only descriptors 0 to 9.
constexpr int kReadyDescriptor = 3;
} // namespace

ReadyDaemon::ReadyDaemon(const std::function<QList<QByteArray>(const QByteArray& fd)>& commandLine) {
    int ready[2];
    if (::pipe(ready) != 0) {
        m_error = QStringLiteral("cannot create a pipe");
        return;
    }
    // argv is built before fork: the child gets a copy of these buffers, and they stay valid until
    // execvp.
    const QList<QByteArray> arguments = commandLine(QByteArray::number(kReadyDescriptor));
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that crashes takes its daemons with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // When pipe() already returned 3 for the write end, that end stays where it is.
        if (ready[0] != kReadyDescriptor)
            ::close(ready[0]);
        if (ready[1] != kReadyDescriptor) {
            ::dup2(ready[1], kReadyDescriptor);
            ::close(ready[1]);
        }
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        ::close(ready[0]);
        m_error = QStringLiteral("cannot fork");
        return;
    }
    QByteArray line;
    pollfd waiting{ready[0], POLLIN, 0};
    // Reads one byte at a time so nothing after the newline is taken. Each poll waits up to 15 s
    // for the next byte, and a read of 0 bytes (the child closed the pipe or exited) ends the
    // loop.
    while (!line.endsWith('\n') && ::poll(&waiting, 1, 15000) > 0) {
        char c;
        if (::read(ready[0], &c, 1) != 1)
            break;
        line.append(c);
    }
    ::close(ready[0]);
    if (!line.endsWith('\n')) {
        m_error = QString::fromUtf8(arguments.value(0)) + QStringLiteral(" did not start");
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return;
    }
    m_line = line.trimmed();
}

ReadyDaemon::~ReadyDaemon() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

} // namespace zaz::test
