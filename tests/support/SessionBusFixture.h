#pragma once

#include "tests/support/ReadyDaemon.h"

#include <QString>

namespace zaz::test {

// A private D-Bus session bus (dbus-daemon) for tests. Construct it before the application
// object: it sets DBUS_SESSION_BUS_ADDRESS, so nothing in the test reaches the machine's own
// session. The daemon is ended when the fixture goes away.
class SessionBusFixture {
public:
    SessionBusFixture();

    bool isRunning() const { return m_daemon.isRunning(); }
    QString address() const { return m_address; }
    QString error() const { return m_daemon.error(); }

private:
    ReadyDaemon m_daemon;
    QString m_address;
};

} // namespace zaz::test
