// What showing a streamed answer costs per fragment: FormattedAnswerView in a 450×650 window on a
// private X display below an earlier answer, as in the live panel, scrolled to the end as the
// panel keeps it, fed the answer a fragment at a time. (The earlier answer keeps the window full
// of text whatever the new answer's length, so that only that length differs between the cases.) Measured is
// the process CPU time (every thread, the render thread and Mesa's included) from handing the view the longer
// text until the frame showing it is swapped, for an answer of about 1 KB and one of about 10 KB, near the
// end of each (its last quarter). Each scene-graph backend runs in a process of its own: OpenGL (Mesa's
// llvmpipe under Xvfb) and the software renderer. Usage: bench_answer_rendering [--runs N]
// [--benchmark_format=json]

#include "bench/support/BenchReport.h"
#include "tests/support/XvfbFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <ctime>
#include <vector>

Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)

namespace {

constexpr int kFragmentChars = 40; // about what a model sends at a time
constexpr int kFrameTimeoutMs = 5000;

const char* const kScene = R"(
import QtQuick
import ZazizeRU.Ui

Rectangle {
    property alias earlier: before.answer
    property alias answer: live.answer
    width: 450
    height: 650
    color: "#0e1316"
    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 14
        clip: true
        contentHeight: answers.height
        contentY: Math.max(0, contentHeight - height)
        Column {
            id: answers
            width: flick.width
            spacing: 10
            FormattedAnswerView {
                id: before
                width: parent.width
            }
            FormattedAnswerView {
                id: live
                width: parent.width
            }
        }
    }
}
)";

// Paragraphs and code blocks of the usual length, different each time so that nothing repeats.
QString answerOfAbout(int bytes) {
    QString text;
    for (int part = 0; text.size() < bytes; ++part) {
        if (part % 3 == 2) {
            text += QStringLiteral("```python\ndef handle_%1(events, db, batch_size=500):\n"
                                   "    # write in batches so that one slow insert cannot stall the queue\n"
                                   "    batch = []\n    for event in events:\n        batch.append(event)\n"
                                   "        if len(batch) >= batch_size:\n"
                                   "            db.copy_records('events_%1', batch)\n"
                                   "            batch.clear()\n    return len(batch)\n```\n\n")
                        .arg(part);
        } else {
            text += QStringLiteral("In step %1 I would first measure where the time goes, because the "
                                   "obvious suspect is rarely the real one. With **numbers** for the p99 "
                                   "write latency and the queue depth I can tell a slow database from a "
                                   "noisy neighbour, and only then change one thing at a time, keeping "
                                   "the old path behind a flag until the new one has run a week.\n\n")
                        .arg(part);
        }
    }
    return text.left(bytes);
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Costs {
    std::vector<double> cpuMs;
    std::vector<double> wallMs;
};

// Streams `answer` into the scene `runs` times; the costs of the fragments in its last quarter.
bool stream(QQuickWindow& window, QQuickItem& scene, const QString& answer, int runs, Costs* costs) {
    for (int run = 0; run < runs; ++run) {
        scene.setProperty("answer", QString());
        for (qsizetype end = kFragmentChars;; end += kFragmentChars) {
            end = std::min(end, answer.size());
            QEventLoop frame;
            const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &frame,
                                                  &QEventLoop::quit, Qt::QueuedConnection);
            QTimer::singleShot(kFrameTimeoutMs, &frame, [&frame] { frame.exit(1); });
            QElapsedTimer wall;
            wall.start();
            const double cpuBefore = processCpuMs();
            scene.setProperty("answer", answer.left(end));
            window.update(); // a fragment of white space alone changes nothing on screen
            const bool shown = frame.exec() == 0;
            const double cpu = processCpuMs() - cpuBefore;
            const double wallMs = double(wall.nsecsElapsed()) / 1e6;
            QObject::disconnect(swapped);
            if (!shown)
                return false;
            if (end >= answer.size() * 3 / 4) {
                costs->cpuMs.push_back(cpu);
                costs->wallMs.push_back(wallMs);
            }
            if (end == answer.size())
                break;
        }
    }
    return true;
}

// One backend, in this process: prints its results as JSON.
int measure(const QString& backend, int runs) {
    QQuickWindow::setGraphicsApi(backend == QLatin1String("software") ? QSGRendererInterface::Software
                                                                      : QSGRendererInterface::OpenGL);
    int argc = 1;
    char name[] = "bench_answer_rendering";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench.qml")));
    QQuickWindow window;
    window.resize(450, 650);
    auto* scene = qobject_cast<QQuickItem*>(component.create());
    if (!scene) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    scene->setParentItem(window.contentItem());
    scene->setProperty("earlier", answerOfAbout(3072));
    window.show();

    Costs warmUp;
    Costs small;
    Costs large;
    if (!stream(window, *scene, answerOfAbout(2048), 1, &warmUp) ||
        !stream(window, *scene, answerOfAbout(1024), runs * 4, &small) ||
        !stream(window, *scene, answerOfAbout(10240), runs, &large)) {
        std::fprintf(stderr, "a frame did not come\n");
        return 1;
    }
    const auto smallCpu = zaz::bench::stats(small.cpuMs);
    const auto largeCpu = zaz::bench::stats(large.cpuMs);
    const QString prefix = QStringLiteral("answer_rendering/%1/").arg(backend);
    zaz::bench::printJson({zaz::bench::distribution(prefix + QStringLiteral("1kb/cpu_per_fragment"), smallCpu,
                                                    QStringLiteral("ms")),
                           zaz::bench::distribution(prefix + QStringLiteral("10kb/cpu_per_fragment"),
                                                    largeCpu, QStringLiteral("ms")),
                           zaz::bench::distribution(prefix + QStringLiteral("1kb/wall_per_fragment"),
                                                    zaz::bench::stats(small.wallMs), QStringLiteral("ms")),
                           zaz::bench::distribution(prefix + QStringLiteral("10kb/wall_per_fragment"),
                                                    zaz::bench::stats(large.wallMs), QStringLiteral("ms")),
                           QJsonObject{{QStringLiteral("name"), prefix + QStringLiteral("cpu_10kb_over_1kb")},
                                       {QStringLiteral("value"), largeCpu.median / smallCpu.median},
                                       {QStringLiteral("unit"), QStringLiteral("x")}}});
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const int runs = std::max(1, zaz::bench::intOption(args, QStringLiteral("--runs"), 5));
    if (const qsizetype at = args.indexOf(QStringLiteral("--backend")); at >= 0)
        return measure(args.value(at + 1), runs);

    // The parent: a private display, then one child process per backend.
    zaz::test::XvfbFixture display(QSize(1280, 800));
    QCoreApplication app(argc, argv);
    if (!display.isRunning()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(display.error()));
        return 1;
    }
    const bool json = zaz::bench::jsonRequested(args);
    QJsonArray results;
    for (const QString& backend : {QStringLiteral("opengl"), QStringLiteral("software")}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--backend"), backend, QStringLiteral("--runs"), QString::number(runs)});
        if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the %s run failed\n", qPrintable(backend));
            return 1;
        }
        const QJsonArray part = QJsonDocument::fromJson(child.readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("benchmarks"))
                                    .toArray();
        for (const QJsonValue& entry : part)
            results.append(entry);
    }

    FILE* const text = json ? stderr : stdout;
    std::fprintf(text, "answer rendering, per fragment of %d characters, near the end of the answer\n",
                 kFragmentChars);
    for (const QJsonValue& entry : std::as_const(results)) {
        const QJsonObject result = entry.toObject();
        if (result.contains(QStringLiteral("median")))
            std::fprintf(text, "  %-45s median %7.2f ms   p95 %7.2f ms\n",
                         qPrintable(result.value(QStringLiteral("name")).toString()),
                         result.value(QStringLiteral("median")).toDouble(),
                         result.value(QStringLiteral("p95")).toDouble());
        else
            std::fprintf(text, "  %-45s %7.2f\n", qPrintable(result.value(QStringLiteral("name")).toString()),
                         result.value(QStringLiteral("value")).toDouble());
    }
    if (json)
        zaz::bench::printJson(results);
    return 0;
}
