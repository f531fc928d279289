// The installed program started from the outside: which service it talks to (--backend, then
// ZAZ_BACKEND_URL) and the one-program-per-session rule through a private session bus, on a
// private X display.

#include "tests/support/DesktopProgram.h"
#include "tests/support/SessionBusFixture.h"
#include "tests/support/TestMain.h"
#include "tests/support/XvfbFixture.h"

#include <QProcess>
#include <QRect>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using zaz::test::runTool;

namespace {

// Before main() makes the application, so every program started here finds them.
zaz::test::XvfbFixture g_display;
// Every start in this file shares this bus. That is how the second start in
// secondStartShowsTheFirstAndEnds can find the first. withoutASessionBusBothRun replaces the bus
// address with one that has no socket behind it.
zaz::test::SessionBusFixture g_sessionBus;

QString closedAddress() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

// One start of the program, in its own home, talking to a service that is not there.
class Program {
public:
    // The start is asynchronous and is not awaited here. Output and errors are merged into one
    // channel, so log() sees both in the order they were written.
    explicit Program(const QProcessEnvironment& environment, const QStringList& arguments = {}) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(ZAZ_PROGRAM_BINARY), arguments);
    }
    // Asks the program to end and gives it 10 s. It then kills it and waits a little longer, so no
    // child outlives the test function that made it.
    ~Program() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    // readAll() drains QProcess's buffer, so each call appends the new bytes to m_log. It returns
    // everything seen so far, which means lines read by an earlier check are not lost to a later
    // one.
    QByteArray log() {
        m_log += m_process.readAll();
        return m_log;
    }
    // qWaitFor spins the event loop, so output keeps arriving between checks. It returns false
    // once timeoutMs passes without the line.
    bool waitForLog(const QByteArray& line, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return log().contains(line); }, timeoutMs);
    }
    // The exit code once it ended by itself, or -1.
    int waitForExit(int timeoutMs = 20000) {
        // A timeout and a crash both give -1, so callers that compare with 0 or 2 fail in either
        // case.
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        // Collects the last output written before the exit, so later log() calls include it.
        log();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_log;
};

// The program's windows that are shown, by size.
QList<QSize> shownPanels() {
    // xdotool is asked for visible windows titled exactly "ZazizeRU". If it fails, value_or yields
    // an empty string and the list is empty.
    QList<QSize> sizes;
    const auto ids =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^ZazizeRU$")});
    for (const QString& id : ids.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto shell = runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        int width = 0;
        int height = 0;
        for (const QString& line : shell.value_or(QString()).split(QLatin1Char('\n'))) {
            // From a line such as "WIDTH=450", mid(6) leaves "450". A window whose geometry cannot
            // be read counts as 0x0.
            if (line.startsWith(QLatin1String("WIDTH=")))
                width = line.mid(6).toInt();
            if (line.startsWith(QLatin1String("HEIGHT=")))
                height = line.mid(7).toInt();
        }
        sizes.append(QSize(width, height));
    }
    return sizes;
}

} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // HOME and the XDG folders point into subfolders of one temporary home, so settings and cache
    // stay inside it. Logging is on for the zaz categories, so the tests can read lines from the
    // log. The sound server is a socket path that does not exist, and the default service is an
    // address with no listener.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(folder), m_home.filePath(QString::fromLatin1(folder)));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zaz.*=true"));
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:/nonexistent/zaz-test-pulse"));
        environment.insert(QStringLiteral("ZAZ_BACKEND_URL"), closedAddress());
        return environment;
    }

private slots:
    void initTestCase() {
        QVERIFY2(g_display.isRunning(), qPrintable(g_display.error()));
        QVERIFY2(g_sessionBus.isRunning(), qPrintable(g_sessionBus.error()));
    }

    // An empty environmentUrl keeps the closed address set by environment().
    void badAddressStopsTheStart_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environmentUrl");
        QTest::addColumn<QString>("message");
        QTest::newRow("malformed --backend")
            << QStringList{QStringLiteral("--backend"), QStringLiteral("htp:/nowhere")} << QString()
            << "zazizeru: --backend: “htp:/nowhere” is not a server address";
        QTest::newRow("empty --backend") << QStringList{QStringLiteral("--backend="), QString()} << QString()
                                         << "zazizeru: --backend: Enter the server's address";
        QTest::newRow("plain http elsewhere in ZAZ_BACKEND_URL")
            << QStringList() << "http://zazizeru.example.com"
            << "zazizeru: ZAZ_BACKEND_URL: Use https:// for a server on another machine";
    }
    void badAddressStopsTheStart() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environmentUrl);
        QFETCH(QString, message);
        // Drops empty entries, so the second row passes only "--backend=".
        arguments.removeAll(QString());
        QProcessEnvironment env = environment();
        if (!environmentUrl.isEmpty())
            env.insert(QStringLiteral("ZAZ_BACKEND_URL"), environmentUrl);
        Program program(env, arguments);
        // A rejected address ends the start with exit code 2, before the launch line is logged.
        QCOMPARE(program.waitForExit(), 2);
        QVERIFY2(program.log().contains(message.toUtf8()), program.log().constData());
        QVERIFY(!program.log().contains("ZazizeRU launched"));
    }

    void commandLineComesBeforeTheEnvironment() {
        const QString chosen = closedAddress();
        // The environment carries a different closed address. The trailing "/" is passed, but the
        // expected log line shows the address without it.
        Program program(environment(), {QStringLiteral("--backend"), chosen + QStringLiteral("/")});
        QVERIFY(program.waitForLog("✅ ZazizeRU launched"));
        QVERIFY2(program.log().contains("🌐 Server: " + chosen.toUtf8() + "\n"), program.log().constData());
    }

    // A second start shows the first one's panel (back from the minimized logo) and ends.
    void secondStartShowsTheFirstAndEnds() {
        Program first(environment());
        QVERIFY(first.waitForLog("✅ ZazizeRU launched"));
        // 450x650 is the size of the full panel.
        QTRY_COMPARE(shownPanels(), QList<QSize>{QSize(450, 650)});
        const auto panel =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^ZazizeRU$")});
        QVERIFY(panel);
        // The login form's minimize button, near the top right of the panel; clicked again should
        // the form still be on its way.
        bool minimized = false;
        // Clicks at 381,43 in the panel's coordinates. Each attempt waits up to 1 s for the logo
        // line, and there are at most 20 attempts.
        for (int attempt = 0; attempt < 20 && !minimized; ++attempt) {
            QVERIFY(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QStringLiteral("--window"), panel->trimmed(),
                             QStringLiteral("381"), QStringLiteral("43"), QStringLiteral("click"),
                             QStringLiteral("1")}));
            minimized = first.waitForLog("🔽 Minimized logo panel created", 1000);
        }
        QVERIFY2(minimized, first.log().constData());
        // Once minimized, the only visible window is the 32x32 logo.
        QTRY_COMPARE(shownPanels(), QList<QSize>{QSize(32, 32)});

        Program second(environment());
        // Unlike a bad address, which gives 2, handing over to the running program ends with 0.
        QCOMPARE(second.waitForExit(), 0);
        QVERIFY(
            second.log().contains("🔼 ZazizeRU is already running: its panel is shown, and this start ends"));
        QVERIFY(!second.log().contains("ZazizeRU launched"));
        QVERIFY(first.waitForLog("🔼 Another start of ZazizeRU asked for the panel"));
        // The first program shows its full panel again and keeps running.
        QTRY_COMPARE(shownPanels(), QList<QSize>{QSize(450, 650)});
        QVERIFY(first.isRunning());
    }

    void withoutASessionBusBothRun() {
        QProcessEnvironment env = environment();
        // No bus answers at this path, so neither start can find the other, and both go on to
        // launch.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/zaz-test-bus"));
        Program first(env);
        QVERIFY(first.waitForLog("✅ ZazizeRU launched"));
        Program second(env);
        QVERIFY(second.waitForLog("✅ ZazizeRU launched"));
        for (Program* program : {&first, &second}) {
            QVERIFY(program->isRunning());
            QVERIFY(
                program->log().contains("⚠️ No session bus: a ZazizeRU already running cannot be found"));
        }
    }
};

ZAZ_TEST_MAIN(TestProgramStart)
#include "TestProgramStart.moc"
