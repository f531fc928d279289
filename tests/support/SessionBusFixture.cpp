#include "tests/support/SessionBusFixture.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zaz::test {

SessionBusFixture::SessionBusFixture() {
    int ready[2];
    if (::pipe(ready) != 0) {
        m_error = QStringLiteral("cannot create a pipe");
        return;
    }
    const QByteArray fd = QByteArray::number(ready[1]);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        const QByteArray printAddress = "--print-address=" + fd;
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                 printAddress.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        ::close(ready[0]);
        m_error = QStringLiteral("cannot fork");
        return;
    }
    // The daemon prints its address once it accepts connections.
    QByteArray address;
    pollfd waiting{ready[0], POLLIN, 0};
    while (!address.endsWith('\n') && ::poll(&waiting, 1, 15000) > 0) {
        char c;
        if (::read(ready[0], &c, 1) != 1)
            break;
        address.append(c);
    }
    ::close(ready[0]);
    if (!address.endsWith('\n')) {
        m_error = QStringLiteral("dbus-daemon did not start");
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return;
    }
    m_address = QString::fromUtf8(address.trimmed());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed().constData(), 1);
}

SessionBusFixture::~SessionBusFixture() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

} // namespace zaz::test
