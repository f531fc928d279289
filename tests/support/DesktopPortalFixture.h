#pragma once

#include "tests/support/SessionBusFixture.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zaz::test {

// The desktop portal of a wlroots session, for tests: a private session bus on which the real
// xdg-desktop-portal is started on demand, with its wlroots back-end (which takes screenshots with
// grim and will not start without a PipeWire daemon) and its GTK one (the screenshot portal is
// offered only where some back-end answers access questions). Construct it before the application
// object, once the compositor's session variables are set. Until install() the bus offers no
// portal at all, as on a desktop that has none.
class DesktopPortalFixture {
public:
    DesktopPortalFixture();
    ~DesktopPortalFixture();
    DesktopPortalFixture(const DesktopPortalFixture&) = delete;
    DesktopPortalFixture& operator=(const DesktopPortalFixture&) = delete;

    bool isRunning() const { return m_bus.isRunning(); }
    QString error() const { return m_error; }

    // Starts PipeWire and makes the portal services startable on the bus; with the event loop
    // running. False (see error()) when something is missing.
    bool install();

private:
    bool startWlrBackEnd();

    SessionBusFixture m_bus;
    QTemporaryDir m_dir;
    QProcess m_pipewire;
    QString m_error;
};

} // namespace zaz::test
