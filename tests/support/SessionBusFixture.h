#pragma once

#include "tests/support/ReadyDaemon.h"

#include <QString>
#include <QTemporaryDir>

namespace zaz::test {

// A private D-Bus session bus (dbus-daemon) for tests. Construct it before the application
// object: it sets DBUS_SESSION_BUS_ADDRESS, so nothing in the test reaches the machine's own
// session. The bus starts no services of the machine by activation (a desktop portal or a
// keyring installed here would otherwise answer in place of the test's own); a test starts
// what it needs itself. The daemon is ended when the fixture goes away.
class SessionBusFixture {
public:
    SessionBusFixture();

    bool isRunning() const { return m_daemon.isRunning(); }
    // The bus daemon's process, for a test that makes the bus stall for a while.
    pid_t pid() const { return m_daemon.pid(); }
    QString address() const { return m_address; }
    QString error() const { return m_daemon.error(); }

private:
    QTemporaryDir m_configDir;
    ReadyDaemon m_daemon;
    QString m_address;
};

} // namespace zaz::test
