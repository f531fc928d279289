// The real program in a Wayland session: a private headless sway with XWayland and a seat without
// input devices. Where the panel goes and what it stays above are read back from sway (its IPC
// tree) and from the screen (grim).

#include "tests/support/SwayFixture.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// Started before main(), with a single 1280x800 output.
zaz::test::SwayFixture g_sway(QSize(1280, 800));

constexpr int kTimeoutMs = 30000;
// x = (1280 - 450) / 2 = 415.
const QRect kPanel(415, 0, 450, 650); // centred at the top of the 1280-wide output
// The colour the second window fills itself with, used to tell it apart from the panel in
// screenshots.
const QColor kBehind(230, 20, 200);

// A window in sway's tree, and where it sits.
struct Placed {
    QJsonObject node;
    QString workspace;
    bool floating = false;
};

// Walks sway's tree depth-first. Each node inherits the name of its nearest workspace ancestor.
// The floating flag is true only for direct entries of floating_nodes; anything under "nodes" is
// marked false again. Every node that wanted() accepts is appended to found with that workspace
// and flag.
void findWindows(const QJsonObject& node, const QString& workspace, bool floating,
                 const std::function<bool(const QJsonObject&)>& wanted, QList<Placed>& found) {
    const QString here = node.value(QLatin1String("type")).toString() == QLatin1String("workspace")
                             ? node.value(QLatin1String("name")).toString()
                             : workspace;
    if (wanted(node))
        found.append({node, here, floating});
    for (const QJsonValue& child : node.value(QLatin1String("nodes")).toArray())
        findWindows(child.toObject(), here, false, wanted, found);
    for (const QJsonValue& child : node.value(QLatin1String("floating_nodes")).toArray())
        findWindows(child.toObject(), here, true, wanted, found);
}

// The one window of a process, when sway shows exactly one.
std::optional<Placed> windowOf(qint64 pid) {
    QList<Placed> found;
    findWindows(
        g_sway.query(QStringLiteral("get_tree")).object(), {}, false,
        [pid](const QJsonObject& node) { return node.value(QLatin1String("pid")).toInteger() == pid; },
        found);
    return found.size() == 1 ? std::optional<Placed>(found.first()) : std::nullopt;
}

// Missing fields read as 0, so a node without "rect" gives an empty rectangle.
QRect rectOf(const QJsonObject& node) {
    const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt());
}

// The whole output as sway composes it.
QImage screen() {
    QProcess grim;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(g_sway.sessionEnvironment());
    grim.setProcessEnvironment(environment);
    grim.start(QStringLiteral("grim"), {QStringLiteral("-")});
    if (!grim.waitForFinished(kTimeoutMs) || grim.exitCode() != 0)
        return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PNG");
}

// Terminates the process with a 10 s grace period, then kills it, so a test that returns early
// leaves no process behind.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

class TestWaylandDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;

    // QT_QPA_PLATFORM is removed, so the program picks its own platform unless a row sets one. The
    // bus and sound-server addresses point at paths in the private runtime folder that nothing
    // creates.
    QProcessEnvironment sessionEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(g_sway.sessionEnvironment());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // No desktop services and no sound server: the program must cope without them.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_runtime.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:") + m_runtime.filePath(QStringLiteral("no-pulse")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zaz.*=true"));
        return environment;
    }

private slots:
    void initTestCase() {
        // Skips instead of failing where a headless sway cannot run.
        if (!g_sway.isRunning())
            QSKIP(qPrintable(QStringLiteral("the compositor cannot start here: ") + g_sway.error()));
        QVERIFY(m_runtime.isValid());
    }

    // An empty platform leaves QT_QPA_PLATFORM unset. shell is the value sway reports for the
    // panel's window.
    void panel_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("XWayland by default")
            << QString() << "xwayland"
            << "🖥️ Wayland session: the panels are shown through XWayland, where they can be placed "
               "and kept above other windows";
        QTest::newRow("native when QT_QPA_PLATFORM asks")
            << "wayland"
            << "xdg_shell"
            << "⚠️ Native Wayland (QT_QPA_PLATFORM=wayland): a Wayland window cannot place itself or ask "
               "to stay above other windows, so the compositor decides where the panels go and what "
               "covers them";
    }

    void panel() {
        QFETCH(QString, platform);
        QFETCH(QString, shell);
        QFETCH(QString, logLine);
        // Switches back to workspace 1, because the previous row ends on workspace 2.
        QVERIFY(g_sway.command(QStringLiteral("workspace 1")));

        QProcess program;
        QProcessEnvironment environment = sessionEnvironment();
        if (!platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(ZAZ_PROGRAM_BINARY), {});
        QVERIFY(program.waitForStarted(kTimeoutMs));
        QByteArray log;
        const auto readLog = [&] { return log += program.readAll(); };
        // Stops the program even when a QVERIFY returns early.
        const auto cleanup = qScopeGuard([&] { stop(program); });

        // Sway places the panel once it is mapped: at the top centre, floating, on every workspace.
        std::optional<Placed> panel;
        // Polls sway's tree until the panel has exactly kPanel's rectangle and is sticky. On
        // failure, it prints the node and the log.
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    panel = windowOf(program.processId());
                    return panel && rectOf(panel->node) == kPanel &&
                           panel->node.value(QLatin1String("sticky")).toBool();
                },
                kTimeoutMs),
            qPrintable(QStringLiteral("panel: ") +
                       (panel ? QString::fromUtf8(QJsonDocument(panel->node).toJson(QJsonDocument::Compact))
                              : QStringLiteral("none")) +
                       QStringLiteral("\n") + QString::fromUtf8(readLog())));
        QVERIFY2(panel->node.value(QLatin1String("shell")).toString() == shell, readLog().constData());
        QVERIFY(panel->floating);
        QCOMPARE(panel->workspace, QStringLiteral("1"));
        QVERIFY2(readLog().contains(logLine.toUtf8()), log.constData());

        // A window opened afterwards fills the workspace and takes the focus, but not the panel's place.
        QProcess behind;
        QProcessEnvironment native = sessionEnvironment();
        native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        behind.setProcessEnvironment(native);
        behind.start(QStringLiteral(ZAZ_COLOUR_WINDOW), {kBehind.name(), QStringLiteral("behind")});
        const auto stopBehind = qScopeGuard([&] { stop(behind); });
        std::optional<Placed> other;
        QVERIFY(QTest::qWaitFor(
            [&] {
                other = windowOf(behind.processId());
                return other && other->node.value(QLatin1String("focused")).toBool() &&
                       rectOf(other->node).contains(kPanel.center());
            },
            kTimeoutMs));
        QVERIFY(!other->floating);
        QImage shot;
        QVERIFY(QTest::qWaitFor(
            [&] {
                shot = screen();
                // (100, 700) lies below the panel's 650 px height, so it shows the colour window
                // once that window is painted.
                return !shot.isNull() && shot.pixelColor(100, 700).rgb() == kBehind.rgb();
            },
            kTimeoutMs));
        // The centre of kPanel is (639, 324), because QRect::center averages left 415 with right
        // 864 and top 0 with bottom 649.
        QVERIFY2(shot.pixelColor(kPanel.center()).rgb() != kBehind.rgb(), "the panel is covered");
        // x = 410 lies just left of the panel, where the colour window must be visible.
        QVERIFY(shot.pixelColor(kPanel.left() - 5, 300).rgb() == kBehind.rgb());

        // On another workspace the panel is still there; the other window is not.
        QVERIFY(g_sway.command(QStringLiteral("workspace 2")));
        // A sticky window moves with the focused workspace, so it now reports workspace 2 at the
        // same place.
        panel = windowOf(program.processId());
        QVERIFY(panel);
        QCOMPARE(panel->workspace, QStringLiteral("2"));
        QCOMPARE(rectOf(panel->node), kPanel);
        QVERIFY(panel->node.value(QLatin1String("visible")).toBool());
        other = windowOf(behind.processId());
        QVERIFY(other);
        QCOMPARE(other->workspace, QStringLiteral("1"));
        QVERIFY(!other->node.value(QLatin1String("visible")).toBool());

        // Closing the panel from the compositor hides it; only the quit buttons end the program.
        QVERIFY(g_sway.command(QStringLiteral("[pid=%1] kill").arg(program.processId())));
        QVERIFY(QTest::qWaitFor([&] { return !windowOf(program.processId()); }, kTimeoutMs));
        QCOMPARE(program.state(), QProcess::Running);
    }
};

ZAZ_TEST_MAIN(TestWaylandDesktop)
#include "TestWaylandDesktop.moc"
