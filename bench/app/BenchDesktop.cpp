// The desktop program as a person runs it, on a private X display and sound server against the
// real zazizeru-server, once per scene-graph backend (software and OpenGL, the latter through
// Mesa's llvmpipe under Xvfb): the time from starting the process until its panel is on the
// screen; its memory and CPU when idle; its CPU while listening in AUTO to silence and to a
// speaker; its CPU, memory and frame times while an answer streams in at 30 fragments a second;
// and its memory after a simulated hour-long interview — 60 spoken questions answered in one
// live session, every answer kept and autosaved.
// Speech goes to the service's fake zero-latency engine: what is measured is the program.
// Usage: bench_desktop [--starts N] [--questions N] [--listen-seconds N]
//                      [--backends software,opengl] [--benchmark_format=json]
// ZAZ_BENCH_PROGRAM runs another command in the program's place, for example a wrapper script that
// starts it under a heap profiler.

#include "bench/support/BenchReport.h"
#include "tests/support/DesktopProgram.h"
#include "tests/support/IsolatedHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <vector>

using zaz::test::DesktopProgram;
using zaz::test::FakeModelServer;
using zaz::test::InterviewModel;

namespace {

// The limit for every wait in a run; when a wait runs out, run() stops with a message.
constexpr int kTimeoutMs = 60000;
// Time for the program to finish what it was doing before it is measured.
constexpr int kSettleMs = 3000;

// Defaults used when the matching flag is absent; main() raises any value below 1 to 1.
struct Options {
    int starts = 5;
    int questions = 60;
    int listenSeconds = 10;
};

// An answer of the usual size (about 1.5 KB with a code block), streamed in small fragments.
const QString kTypicalAnswer = QStringLiteral(
    "Sure. In my last project I owned the ingestion service that took about two million events "
    "an hour from our mobile clients. The first version wrote every event straight to Postgres, "
    "and at peak the write latency went past two seconds, so I moved it to a queue with batched "
    "writes.\n\n"
    "```python\n"
    "async def drain(queue, db, batch_size=500):\n"
    "    batch = []\n"
    "    while True:\n"
    "        event = await queue.get()\n"
    "        batch.append(event)\n"
    "        if len(batch) >= batch_size or queue.empty():\n"
    "            await db.copy_records('events', batch)\n"
    "            batch.clear()\n"
    "```\n\n"
    "Batching cut the database load by about eighty percent, and p99 write latency dropped to "
    "under a hundred milliseconds. The harder part was making it safe: I added idempotency keys "
    "so a retried batch could not create duplicates, and a dead-letter queue for malformed "
    "events so one bad client could not stall everyone else.\n\n"
    "If I did it again I would put the schema checks at the edge, in the API gateway, so the "
    "queue only ever holds events we know how to store, and I would load-test the failure "
    "paths earlier, not only the happy path.");

// Cuts text into equal slices for the fake model service, each carrying delayMs. The +1 rounds the
// slice size up, so there are never more than `pieces` slices and the last one may be shorter: a
// 1500-character text in 30 pieces gives slices of 51 and 30 fragments, the last holding 21
// characters. Short texts can give fewer slices: 30 characters in 30 pieces gives slices of 2 and
// only 15 fragments.
InterviewModel::Script fragments(const QString& text, int pieces, int delayMs) {
    InterviewModel::Script answer;
    const qsizetype piece = text.size() / pieces + 1;
    for (qsizetype from = 0; from < text.size(); from += piece)
        answer.append(FakeModelServer::fragment(text.mid(from, piece), delayMs));
    return answer;
}

// For example, 2048 KiB becomes 2.0.
double mebibytes(qint64 kibibytes) {
    return double(kibibytes) / 1024.0;
}

// The name/value/unit record each result is built from, so every measurement has the same shape in
// the JSON output.
QJsonObject value(const QString& name, double number, const QString& unit) {
    return QJsonObject{
        {QStringLiteral("name"), name}, {QStringLiteral("value"), number}, {QStringLiteral("unit"), unit}};
}

// The headline "value" is RSS; PSS and peak RSS are added as extra fields of the same record.
QJsonObject memoryResult(const QString& name, const DesktopProgram::Memory& memory) {
    QJsonObject result = value(name, mebibytes(memory.rssKiB), QStringLiteral("MiB"));
    result.insert(QStringLiteral("rss_mib"), mebibytes(memory.rssKiB));
    result.insert(QStringLiteral("pss_mib"), mebibytes(memory.pssKiB));
    result.insert(QStringLiteral("peak_rss_mib"), mebibytes(memory.peakRssKiB));
    return result;
}

// The program's CPU use while `work` runs (or, without work, over `seconds`), in % of one core.
std::optional<double> cpuPercent(DesktopProgram& desk, const std::function<bool()>& work) {
    // Both CPU readings and the wall clock bracket the work, so the result is CPU seconds per wall
    // second: 0.5 s of CPU over 10 s of wall time gives 5.0. If the first reading fails, `work` is
    // never run and no time is spent.
    const auto before = desk.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (!before || !work())
        return std::nullopt;
    const auto after = desk.cpuSeconds();
    if (!after)
        return std::nullopt;
    return 100.0 * (*after - *before) / (double(wall.nsecsElapsed()) / 1e9);
}

// The work only waits, and it fails when the program exited during the wait, so a crashed program
// yields no number instead of a low one.
std::optional<double> cpuPercentOver(DesktopProgram& desk, int seconds) {
    return cpuPercent(desk, [&] {
        QTest::qWait(seconds * 1000);
        return desk.isRunning();
    });
}

// Frame times the scene graph reported (QSG_RENDER_TIMING) in the program's log after `offset`.
std::vector<double> frameTimes(const QByteArray& log, qsizetype offset) {
    // Matches the two wordings of the frame line written by different render loops; the captured
    // number is whole milliseconds. Parsing starts at `offset`, a log size taken earlier, so
    // frames drawn before that mark are not counted.
    static const QRegularExpression frame(QStringLiteral(
        "(?:Frame rendered with '\\w+' renderloop|syncAndRender: frame rendered) in (\\d+)ms"));
    std::vector<double> times;
    for (auto it = frame.globalMatch(QString::fromUtf8(log.mid(offset))); it.hasNext();)
        times.push_back(it.next().captured(1).toDouble());
    return times;
}

// One program under one scene-graph backend, measured from first start to the end of the
// interview; run() appends every result to m_results as it goes.
class BackendRun {
public:
    BackendRun(QString backend, const Options& options)
        : m_backend(std::move(backend))
        , m_options(options)
        , m_desk(qEnvironmentVariable("ZAZ_BENCH_PROGRAM", QStringLiteral(ZAZ_PROGRAM_BINARY)),
                 QStringLiteral(ZAZ_SERVER_BINARY), QUrl(QStringLiteral(ZAZ_BACKEND_URL))) {
        // Any name other than "opengl" runs the software renderer, but results are still named
        // after the string given.
        if (m_backend == QLatin1String("opengl")) {
            m_desk.setProgramEnvironment(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("rhi"));
            m_desk.setProgramEnvironment(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        } else {
            m_desk.setProgramEnvironment(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        }
        // These settings make the program write the frame-timing lines that frameTimes() parses
        // into its log.
        m_desk.setProgramEnvironment(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
        m_desk.setProgramEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                                     QStringLiteral("zaz.*=true;qt.scenegraph.time.renderloop=true"));
    }

    // Empty on success, otherwise what failed; the results are in results().
    QString run();
    // Meant to be read after run() returned an empty string; after a failure it holds only the
    // results gathered before it.
    const QJsonArray& results() const { return m_results; }
    // Used by main() to show the end of the log when a run fails.
    QByteArray programLog() { return m_desk.programLog(); }

private:
    // For example, "desktop/opengl/cpu_idle".
    QString name(const QString& what) const { return QStringLiteral("desktop/%1/%2").arg(m_backend, what); }
    // Always passes three doubles; a format with fewer conversions ignores the rest. The
    // parameters convert an int to double, which is why the question count is printed with %.0f.
    void report(const char* format, double a, double b = 0, double c = 0) const {
        std::fprintf(stderr, "  [%s] ", qPrintable(m_backend));
        std::fprintf(stderr, format, a, b, c);
        std::fprintf(stderr, "\n");
    }
    // True once the latest saved session counts exactly `count` questions and speech has settled;
    // false after kTimeoutMs.
    bool answered(int count) {
        return QTest::qWaitFor(
            [&] {
                return m_desk.latestSession().value(QLatin1String("questionCount")).toInt() == count &&
                       m_desk.speechSettled();
            },
            kTimeoutMs);
    }

    QString m_backend;
    Options m_options;
    DesktopProgram m_desk;
    QJsonArray m_results;
};

// The steps share one running program and build on each other: idle is measured on the process
// kept from the last start, and the interview's growth is taken against that idle RSS.
QString BackendRun::run() {
    if (const QString reason = m_desk.unavailableReason(); !reason.isEmpty())
        return reason;
    // Every question not given its own queued answer gets the typical answer in 30 fragments of 10
    // ms.
    m_desk.script().setDefaultAnswer(fragments(kTypicalAnswer, 30, 10));
    if (const QString problem = m_desk.prepare(true); !problem.isEmpty())
        return problem;

    // Start until the panel is shown; every start but the last is ended again.
    std::vector<double> startTimes;
    std::vector<double> signedInTimes;
    // The launch result is the time until the panel is shown; the signed-in time comes from this
    // loop's own timer, so it also includes the launch. The last start is kept running for the
    // steps below.
    for (int i = 0; i < m_options.starts; ++i) {
        QElapsedTimer sinceStart;
        sinceStart.start();
        const auto shown = m_desk.launch(kTimeoutMs);
        if (!shown)
            return m_desk.error();
        startTimes.push_back(*shown);
        if (!m_desk.waitUntilSignedIn(kTimeoutMs))
            return QStringLiteral("the stored login was not restored");
        signedInTimes.push_back(double(sinceStart.nsecsElapsed()) / 1e6);
        if (i + 1 < m_options.starts)
            m_desk.quit();
    }
    // The first start is reported on its own as well, so it can be compared with the distribution.
    const auto startStats = zaz::bench::stats(startTimes);
    m_results.append(zaz::bench::distribution(name(QStringLiteral("start_to_panel_shown")), startStats,
                                              QStringLiteral("ms")));
    m_results.append(
        value(name(QStringLiteral("start_to_panel_shown/first")), startTimes.front(), QStringLiteral("ms")));
    m_results.append(zaz::bench::distribution(name(QStringLiteral("start_to_signed_in")),
                                              zaz::bench::stats(signedInTimes), QStringLiteral("ms")));
    report("start until the panel is shown: median %.1f ms, first %.1f ms, max %.1f ms", startStats.median,
           startTimes.front(), startStats.max);

    // Memory is read after the settle time and before CPU, so the CPU sampling does not overlap
    // the wait.
    QTest::qWait(kSettleMs);
    const auto idle = m_desk.memory();
    const auto idleCpu = cpuPercentOver(m_desk, m_options.listenSeconds);
    if (!idle || !idleCpu)
        return QStringLiteral("the idle program could not be measured");
    m_results.append(memoryResult(name(QStringLiteral("memory_idle")), *idle));
    m_results.append(value(name(QStringLiteral("cpu_idle")), *idleCpu, QStringLiteral("%core")));
    report("idle: RSS %.1f MiB, PSS %.1f MiB, CPU %.2f %% of a core", mebibytes(idle->rssKiB),
           mebibytes(idle->pssKiB), *idleCpu);

    // Listening in AUTO: to silence, then to someone speaking (the meter moving).
    if (!m_desk.click(DesktopProgram::kStartButton) ||
        !QTest::qWaitFor([&] { return m_desk.recordingStreams() > 0; }, kTimeoutMs))
        return QStringLiteral("the session did not start listening");
    // Recording has started; the settle time lets the program finish starting to listen before
    // memory and CPU are read.
    QTest::qWait(kSettleMs);
    const auto listening = m_desk.memory();
    // The log size marks where the silence interval begins, so only frames drawn while idling in
    // silence are counted.
    const qsizetype silenceLog = m_desk.programLog().size();
    const auto silenceCpu = cpuPercentOver(m_desk, m_options.listenSeconds);
    // The number of frames drawn, not their times: with nothing changing on screen, each frame
    // shows work done during silence.
    const auto silenceFrames = double(frameTimes(m_desk.programLog(), silenceLog).size());
    const QString speaker = m_desk.speak(QStringLiteral(
        "Thanks for joining us today. Before we start with the technical part, I would like to hear a little "
        "about the team you work with now, how you split the work between you, and which parts of the "
        "system you own yourself from design to production."));
    // speak() returns an empty string when the text could not be turned into speech.
    if (speaker.isEmpty())
        return QStringLiteral("espeak-ng failed");
    // Set before playing, so the transcription is in place when the speech is heard.
    m_desk.model().setTranscription(QStringLiteral("Tell me about the team you work with now?"));
    // Measured only while the speech plays; play() returning false makes the result empty.
    const auto speechCpu = cpuPercent(m_desk, [&] { return m_desk.play(speaker); });
    // The first question has to be answered and saved before anything is recorded, so a failure
    // here leaves no listening results.
    if (!listening || !silenceCpu || !speechCpu || !answered(1))
        return QStringLiteral("listening could not be measured");
    m_results.append(memoryResult(name(QStringLiteral("memory_listening")), *listening));
    m_results.append(
        value(name(QStringLiteral("cpu_listening_silence")), *silenceCpu, QStringLiteral("%core")));
    m_results.append(
        value(name(QStringLiteral("frames_listening_silence")), silenceFrames, QStringLiteral("frames")));
    m_results.append(
        value(name(QStringLiteral("cpu_listening_speech")), *speechCpu, QStringLiteral("%core")));
    report("listening: RSS %.1f MiB; to silence CPU %.2f %% of a core and %.0f frames drawn",
           mebibytes(listening->rssKiB), *silenceCpu, silenceFrames);
    report("listening to speech: CPU %.2f %% of a core", *speechCpu);

    // An answer of about 5 KB streaming in at 30 fragments a second for five seconds, the list
    // following it.
    const QString question = m_desk.speak(QStringLiteral("What would you do differently?"));
    if (question.isEmpty())
        return QStringLiteral("espeak-ng failed");
    // Three copies in 150 fragments, each with a 33 ms delay: 150 × 33 ms ≈ 5 s, about 30
    // fragments a second.
    m_desk.script().queueAnswer(fragments(kTypicalAnswer.repeated(3), 150, 33));
    m_desk.model().setTranscription(QStringLiteral("What would you do differently next time?"));
    // The clocks start only once the stream is open, so waiting for the question to be heard is
    // not counted as streaming.
    if (!m_desk.play(question) ||
        !QTest::qWaitFor([&] { return m_desk.model().openStreams() > 0; }, kTimeoutMs))
        return QStringLiteral("the streamed answer did not start");
    const qsizetype logOffset = m_desk.programLog().size();
    QElapsedTimer streaming;
    streaming.start();
    const auto streamCpu = cpuPercent(m_desk, [&] {
        return QTest::qWaitFor([&] { return m_desk.model().openStreams() == 0; }, kTimeoutMs);
    });
    // Also used as the divisor for frames per second: 150 frames over 5.0 s gives 30 fps.
    const double streamSeconds = double(streaming.elapsed()) / 1000.0;
    const auto streamMemory = m_desk.memory();
    const std::vector<double> frames = frameTimes(m_desk.programLog(), logOffset);
    // The streamed answer must be saved as question 2 before the figures count.
    if (!streamCpu || !streamMemory || !answered(2))
        return QStringLiteral("streaming could not be measured");
    const auto frameStats = zaz::bench::stats(frames);
    m_results.append(value(name(QStringLiteral("cpu_streaming")), *streamCpu, QStringLiteral("%core")));
    m_results.append(memoryResult(name(QStringLiteral("memory_streaming")), *streamMemory));
    m_results.append(zaz::bench::distribution(name(QStringLiteral("frame_time_streaming")), frameStats,
                                              QStringLiteral("ms")));
    m_results.append(value(name(QStringLiteral("frames_per_second_streaming")),
                           double(frames.size()) / streamSeconds, QStringLiteral("fps")));
    report("streaming: CPU %.1f %% of a core, frame time median %.0f ms, p95 %.0f ms", *streamCpu,
           frameStats.median, frameStats.p95);

    // The interview: each question spoken, heard, answered and saved before the next.
    QElapsedTimer interview;
    interview.start();
    // The speech and streaming steps have already saved two questions, so question q brings the
    // count to 2 + q.
    const int before = 2;
    for (int q = 1; q <= m_options.questions; ++q) {
        m_desk.model().setTranscription(
            QStringLiteral(
                "Question %1: tell me about a project you are proud of and what you would do differently?")
                .arg(q));
        // The same recorded audio is played each time; only the transcription changes, numbering
        // each question.
        if (!m_desk.play(question))
            return QStringLiteral("question %1 could not be played").arg(q);
        if (!answered(before + q))
            return QStringLiteral("question %1 was not answered and saved").arg(q);
        // Progress line every ten questions, because a full interview takes a long time.
        if (q % 10 == 0)
            std::fprintf(stderr, "  [%s] %d of %d questions answered\n", qPrintable(m_backend), q,
                         m_options.questions);
    }
    // Measured before the settle wait, so the figure covers only the questions.
    const double interviewSeconds = double(interview.elapsed()) / 1000.0;
    QTest::qWait(kSettleMs);
    const auto afterInterview = m_desk.memory();
    if (!afterInterview)
        return QStringLiteral("the program's memory could not be read");
    // Memory has been read, so the program can be ended before the results are recorded.
    m_desk.quit();
    m_results.append(memoryResult(name(QStringLiteral("memory_after_%1_answers").arg(m_options.questions)),
                                  *afterInterview));
    // Growth is RSS after the interview minus RSS when idle, both from the same process: 409600
    // KiB − 307200 KiB gives 100 MiB.
    m_results.append(value(name(QStringLiteral("memory_growth_%1_answers").arg(m_options.questions)),
                           mebibytes(afterInterview->rssKiB - idle->rssKiB), QStringLiteral("MiB")));
    m_results.append(
        value(name(QStringLiteral("simulated_interview_wall")), interviewSeconds, QStringLiteral("s")));
    report("after %.0f answered questions: RSS %.1f MiB, PSS %.1f MiB", m_options.questions,
           mebibytes(afterInterview->rssKiB), mebibytes(afterInterview->pssKiB));
    return {};
}

} // namespace

int main(int argc, char** argv) {
    zaz::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("ZazizeRU"));
    app.setApplicationName(QStringLiteral("ZazizeRU"));
    const QStringList args = app.arguments();
    Options options;
    // Clamped to at least 1 so that startTimes is never empty when run() reads front().
    options.starts = std::max(1, zaz::bench::intOption(args, QStringLiteral("--starts"), options.starts));
    options.questions =
        std::max(1, zaz::bench::intOption(args, QStringLiteral("--questions"), options.questions));
    options.listenSeconds =
        std::max(1, zaz::bench::intOption(args, QStringLiteral("--listen-seconds"), options.listenSeconds));
    // "--backends software" runs only the software renderer; without the flag both run, software
    // first.
    const qsizetype backendsAt = args.indexOf(QStringLiteral("--backends"));
    const QStringList backends = backendsAt >= 0
                                     ? args.value(backendsAt + 1).split(QLatin1Char(','))
                                     : QStringList{QStringLiteral("software"), QStringLiteral("opengl")};
    const bool json = zaz::bench::jsonRequested(args);

    QJsonArray results;
    for (const QString& backend : backends) {
        std::fprintf(stderr, "desktop program, %s rendering\n", qPrintable(backend));
        // Each run starts from an empty home: no sessions, no settings but the login.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).removeRecursively();
        BackendRun run(backend, options);
        // The first failing backend ends the whole program; the results of earlier backends are
        // not printed.
        if (const QString problem = run.run(); !problem.isEmpty()) {
            // The last 4000 bytes of the program's log usually show why it failed.
            std::fprintf(stderr, "%s\n--- program log (tail) ---\n%s\n", qPrintable(problem),
                         run.programLog().right(4000).constData());
            return 1;
        }
        for (const QJsonValue& result : run.results())
            results.append(result);
    }
    // Without the JSON flag, the stderr lines from report() are the only output.
    if (json)
        zaz::bench::printJson(results);
    return 0;
}
