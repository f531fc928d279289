#include "tests/support/XvfbFixture.h"

#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zaz::test {

XvfbFixture::XvfbFixture(QSize screenSize)
    : m_size(screenSize) {
    int ready[2];
    if (::pipe(ready) != 0) {
        m_error = QStringLiteral("cannot create a pipe");
        return;
    }
    const QByteArray fd = QByteArray::number(ready[1]);
    const QByteArray screen =
        QByteArray::number(screenSize.width()) + 'x' + QByteArray::number(screenSize.height()) + "x24";

    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(),
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        ::close(ready[0]);
        m_error = QStringLiteral("cannot fork");
        return;
    }

    QByteArray number;
    pollfd waiting{ready[0], POLLIN, 0};
    while (!number.endsWith('\n') && ::poll(&waiting, 1, 15000) > 0) {
        char c;
        if (::read(ready[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(ready[0]);
    if (!number.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb did not start");
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    ::setenv("DISPLAY", m_display.toLatin1().constData(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

XvfbFixture::~XvfbFixture() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

} // namespace zaz::test
