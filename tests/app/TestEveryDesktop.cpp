#include "app/FloatingPanel.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"
#include "tests/support/XvfbFixture.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

// Started before main() creates the application, so that the xcb platform connects to it.
zaz::test::XvfbFixture g_xserver(QSize(1280, 800));

// The floating panels ask an X11 window manager to keep them above other windows and on every
// desktop: the hints are read back from a real X server.
class TestEveryDesktop : public QObject {
    Q_OBJECT

    xcb_connection_t* connection() const {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }

    xcb_atom_t atom(const char* name) const {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection(), 0, quint16(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection(), cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The 32-bit values of a window property.
    std::vector<quint32> property(const QWindow& window, const char* name) const {
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            connection(), 0, xcb_window_t(window.winId()), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(), cookie, nullptr);
        std::vector<quint32> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool hasState(const QWindow& window, const char* state) const {
        const std::vector<quint32> states = property(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }

private slots:
    void initTestCase() {
        QVERIFY2(g_xserver.isRunning(), qPrintable(g_xserver.error()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void panelAsksForEveryDesktopAndAbove() {
        zaz::test::LogCapture log;
        QQmlEngine engine;
        FloatingPanel panel(&engine, QSize(450, 650), 0, 12);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        QVERIFY(hasState(panel, "_NET_WM_STATE_STICKY"));
        QVERIFY(hasState(panel, "_NET_WM_STATE_ABOVE"));
        QCOMPARE(property(panel, "_NET_WM_DESKTOP"), std::vector<quint32>{0xFFFFFFFF});
        QVERIFY(log.anyContains(
            QStringLiteral("🖥️ X11 session: the panels ask to stay above other windows")));

        // A window manager drops the states of a hidden window; showing it again asks again.
        panel.hide();
        xcb_delete_property(connection(), xcb_window_t(panel.winId()), atom("_NET_WM_STATE"));
        xcb_delete_property(connection(), xcb_window_t(panel.winId()), atom("_NET_WM_DESKTOP"));
        xcb_flush(connection());
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(hasState(panel, "_NET_WM_STATE_STICKY"));
        QVERIFY(hasState(panel, "_NET_WM_STATE_ABOVE"));
        QCOMPARE(property(panel, "_NET_WM_DESKTOP"), std::vector<quint32>{0xFFFFFFFF});
    }

    // A sway that went away (its socket named by a stale SWAYSOCK) costs a log line, not the panel.
    void swayThatIsGone() {
        zaz::test::EnvironmentOverride environment;
        environment.set("SWAYSOCK", "/nonexistent/sway-ipc.sock");
        zaz::test::LogCapture log;
        QQmlEngine engine;
        FloatingPanel panel(&engine, QSize(32, 32), 10, 8);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY(log.anyContains(QStringLiteral("⚠️ Sway did not place the panel: ")));
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.position(), QPoint((1280 - 32) / 2, 10));
    }
};

ZAZ_TEST_GUI_MAIN(TestEveryDesktop)
#include "TestEveryDesktop.moc"
