#pragma once

#include "tests/support/ReadyDaemon.h"
#include "tests/support/TestUser.h"

#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zaz::test {

// A private sway compositor for tests: headless, one output, no input devices (its seat has no
// keyboard or pointer) and XWayland. Sway refuses to run as root, so under root it runs as the
// unprivileged user kUser, created here when the machine lacks it; this process and the programs
// it starts stay root and reach the compositor's sockets as root (XWayland is told to let root in).
// The compositor is ended when the fixture goes away.
class SwayFixture {
public:
    static inline const char* kUser = kTestUser;

    explicit SwayFixture(QSize outputSize = QSize(1280, 800));
    SwayFixture(const SwayFixture&) = delete;
    SwayFixture& operator=(const SwayFixture&) = delete;

    bool isRunning() const { return m_compositor && m_compositor->isRunning(); }
    // Why the compositor is not running.
    QString error() const { return m_error; }
    QSize outputSize() const { return m_size; }

    // The variables of a Wayland session on this compositor: WAYLAND_DISPLAY, DISPLAY (its
    // XWayland), SWAYSOCK, XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP.
    QProcessEnvironment sessionEnvironment() const;
    // Puts them into this process's environment; before the application object, that makes this
    // process a client of the compositor.
    void enterSession() const;

    // A sway command through swaymsg; true when sway carried it out.
    bool command(const QString& command) const;
    // The reply to an IPC query ("get_tree", "get_workspaces"); null when it failed.
    QJsonDocument query(const QString& type) const;

private:
    QSize m_size;
    QTemporaryDir m_runtimeDir;
    // Ended before its runtime folder goes.
    std::unique_ptr<ReadyDaemon> m_compositor;
    QString m_waylandSocket;
    QString m_x11Display;
    QString m_ipcSocket;
    QString m_error;
};

} // namespace zaz::test
