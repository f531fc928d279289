#include "tests/support/SessionBusFixture.h"

#include <cstdlib>

namespace zaz::test {

SessionBusFixture::SessionBusFixture()
    : m_daemon([](const QByteArray& fd) -> QList<QByteArray> {
        // The daemon prints its address once it accepts connections.
        return {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + fd};
    }) {
    if (!m_daemon.isRunning())
        return;
    m_address = QString::fromUtf8(m_daemon.readyLine());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readyLine().constData(), 1);
}

} // namespace zaz::test
