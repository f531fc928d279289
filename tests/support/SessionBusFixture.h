#pragma once

#include "tests/support/ReadyDaemon.h"

#include <QString>
#include <QTemporaryDir>

namespace zaz::test {

// A private D-Bus session bus (dbus-daemon) for tests. Construct it before the application
// object: it sets DBUS_SESSION_BUS_ADDRESS, so nothing in the test reaches the machine's own
// session. The bus starts no services of the machine by activation (a desktop portal or a
// keyring installed here would otherwise answer in place of the test's own) until a test enables
// them, so that a test decides what the desktop offers. The daemon is ended when the fixture goes
// away.
class SessionBusFixture {
public:
    SessionBusFixture();

    bool isRunning() const { return m_daemon.isRunning(); }
    // The bus daemon's process, for a test that makes the bus stall for a while.
    pid_t pid() const { return m_daemon.pid(); }
    QString address() const { return m_address; }
    QString error() const { return m_error.isEmpty() ? m_daemon.error() : m_error; }

    // From now on the bus starts the machine's service of that name when it is asked for. With
    // the application object; false (see error()) when the machine has no such service.
    bool enableService(const QString& name);

private:
    QTemporaryDir m_dir;
    ReadyDaemon m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace zaz::test
