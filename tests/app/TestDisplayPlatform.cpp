/*
 * Checks which Qt platform string the program picks from a session's environment, and which log
 * line it writes once a platform is running. Each row's environment is built by environmentOf from
 * NAME=value strings, so nothing depends on the real process environment. choice compares
 * chooseDisplayPlatform's result with the row, and logLine captures what logDisplayPlatform writes
 * for an environment and a platform name.
 */
#include "app/platform/DisplayPlatform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QProcessEnvironment>
#include <QTest>

namespace {

// Splits each entry at its first '=': the name is what comes before, the value is everything
// after, so a value that itself holds '=' stays whole. An entry without '=' gets an empty value,
// and a name given twice keeps the later value.
QProcessEnvironment environmentOf(const QStringList& variables) {
    QProcessEnvironment environment;
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return environment;
}

// The one native-Wayland warning; %1 is the reason, filled in by the logLine_data rows through
// kNative.arg.
const QString kNative = QStringLiteral(
    "⚠️ Native Wayland (%1): a Wayland window cannot place itself or ask to stay above other windows, "
    "so the compositor decides where the panels go and what covers them");

} // namespace

// Which platform the program asks Qt for before it starts, and what it says about it.
class TestDisplayPlatform : public QObject {
    Q_OBJECT

private slots:
    void choice_data() {
        QTest::addColumn<QStringList>("environment");
        // An empty QByteArray means no choice is made. The X11 row, the rows where the user set
        // QT_QPA_PLATFORM and the row with no graphical session all expect it.
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow("X11 session") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << QByteArray();
        // With XWayland reachable (DISPLAY set), xcb comes first in Qt's semicolon-separated list
        // and wayland second, so Qt can fall back to wayland if xcb cannot connect.
        QTest::newRow("Wayland session with XWayland")
            << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
            << QByteArray("xcb;wayland");
        // WAYLAND_DISPLAY alone marks a Wayland session when XDG_SESSION_TYPE is missing.
        QTest::newRow("Wayland compositor without a session type")
            << QStringList{"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:1"} << QByteArray("xcb;wayland");
        QTest::newRow("Wayland session without XWayland")
            << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"} << QByteArray("wayland");
        // An explicit QT_QPA_PLATFORM is left alone, whichever platform it names.
        QTest::newRow("the user asks for native Wayland")
            << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
            << QByteArray();
        QTest::newRow("the user asks for XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=xcb"} << QByteArray();
        QTest::newRow("no graphical session") << QStringList{} << QByteArray();
    }

    void choice() {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, platform);
        QCOMPARE(platform::chooseDisplayPlatform(environmentOf(environment)), platform);
    }

    void logLine_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("platformName");
        QTest::addColumn<QStringList>("lines");
        const QStringList withXWayland{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"};
        // An X11 session logs nothing.
        QTest::newRow("X11 session") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << "xcb"
                                     << QStringList{};
        QTest::newRow("XWayland") << withXWayland << "xcb"
                                  << QStringList{
                                         "🖥️ Wayland session: the panels are shown through XWayland, "
                                         "where they can be placed and kept above other windows"};
        QTest::newRow("native, as the user asked")
            << withXWayland + QStringList{"QT_QPA_PLATFORM=wayland"} << "wayland"
            << QStringList{kNative.arg("QT_QPA_PLATFORM=wayland")};
        // The environment is the same as in the XWayland row, but the running platform is wayland
        // and QT_QPA_PLATFORM is unset, so the reason given is that XWayland did not answer.
        QTest::newRow("native, XWayland did not answer")
            << withXWayland << "wayland" << QStringList{kNative.arg("XWayland could not be reached")};
        // wayland-egl counts as native Wayland too. Without DISPLAY the reason is that the session
        // has no XWayland.
        QTest::newRow("native, no XWayland") << QStringList{"XDG_SESSION_TYPE=wayland"} << "wayland-egl"
                                             << QStringList{kNative.arg("this session has no XWayland")};
        // offscreen logs nothing, even in a Wayland session.
        QTest::newRow("off screen") << withXWayland << "offscreen" << QStringList{};
    }

    void logLine() {
        QFETCH(QStringList, environment);
        QFETCH(QString, platformName);
        QFETCH(QStringList, lines);
        // Created before the call, so the line logDisplayPlatform writes is among log.lines().
        zaz::test::LogCapture log;
        platform::logDisplayPlatform(environmentOf(environment), platformName);
        QCOMPARE(log.lines(), lines);
    }
};

ZAZ_TEST_MAIN(TestDisplayPlatform)
#include "TestDisplayPlatform.moc"
