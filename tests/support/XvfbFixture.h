#pragma once

#include <QSize>
#include <QString>
#include <sys/types.h>

namespace zaz::test {

// A private X server (Xvfb) on a display number it picks itself. Construct it before the
// application object (for example as a static in the test file): it sets DISPLAY so that the
// xcb platform connects to it. The server is ended when the fixture goes away.
class XvfbFixture {
public:
    explicit XvfbFixture(QSize screenSize = QSize(1512, 982));
    ~XvfbFixture();
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    bool isRunning() const { return m_pid > 0; }
    QString display() const { return m_display; }
    QSize screenSize() const { return m_size; }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QSize m_size;
    QString m_display;
    QString m_error;
};

} // namespace zaz::test
