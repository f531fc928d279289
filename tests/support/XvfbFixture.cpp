#include "tests/support/XvfbFixture.h"

#include <cstdlib>

namespace zaz::test {

XvfbFixture::XvfbFixture(QSize screenSize)
    : m_size(screenSize)
    , m_server([screenSize](const QByteArray& fd) -> QList<QByteArray> {
        const QByteArray screen =
            QByteArray::number(screenSize.width()) + 'x' + QByteArray::number(screenSize.height()) + "x24";
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        return {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    }) {
    if (!m_server.isRunning())
        return;
    m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readyLine());
    // The private server is the whole session, whatever session the tests were started from.
    ::setenv("DISPLAY", m_display.toLatin1().constData(), 1);
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SWAYSOCK");
}

} // namespace zaz::test
