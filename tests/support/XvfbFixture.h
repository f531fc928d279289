#pragma once

#include "tests/support/ReadyDaemon.h"

#include <QSize>
#include <QString>

namespace zaz::test {

// A private X server (Xvfb) on a display number it picks itself. Construct it before the
// application object (for example as a static in the test file): it sets DISPLAY so that the
// xcb platform connects to it, and makes the environment that of an X11 session. The server is
// ended when the fixture goes away.
class XvfbFixture {
public:
    explicit XvfbFixture(QSize screenSize = QSize(1512, 982));

    bool isRunning() const { return m_server.isRunning(); }
    QString display() const { return m_display; }
    QSize screenSize() const { return m_size; }
    QString error() const { return m_server.error(); }

private:
    QSize m_size;
    ReadyDaemon m_server;
    QString m_display;
};

} // namespace zaz::test
