#pragma once

#include <QString>
#include <sys/types.h>

namespace zaz::test {

// A private D-Bus session bus (dbus-daemon) for tests. Construct it before the application
// object: it sets DBUS_SESSION_BUS_ADDRESS, so nothing in the test reaches the machine's own
// session. The daemon is ended when the fixture goes away.
class SessionBusFixture {
public:
    SessionBusFixture();
    ~SessionBusFixture();
    SessionBusFixture(const SessionBusFixture&) = delete;
    SessionBusFixture& operator=(const SessionBusFixture&) = delete;

    bool isRunning() const { return m_pid > 0; }
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QString m_address;
    QString m_error;
};

} // namespace zaz::test
