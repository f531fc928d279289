// The desktop program as a person runs it, on a private X display and sound server against the
// real zazizeru-server: the time from starting the process until its panel is on the screen,
// its memory when idle, and its memory after a simulated hour-long interview — 60 spoken
// questions answered in one live session, every answer kept and autosaved.
// Speech goes to the service's fake zero-latency engine: what is measured is the program.
// Usage: bench_desktop [--starts N] [--questions N] [--benchmark_format=json]
// ZAZ_BENCH_PROGRAM runs another command in the program's place, for example a wrapper script that
// starts it under a heap profiler.

#include "bench/support/BenchReport.h"
#include "tests/support/DesktopProgram.h"
#include "tests/support/IsolatedHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <vector>

using zaz::test::DesktopProgram;
using zaz::test::FakeModelServer;
using zaz::test::InterviewModel;

namespace {

constexpr int kTimeoutMs = 60000;
// Time for the program to finish what it was doing before its memory is read.
constexpr int kSettleMs = 3000;

// An answer of the usual size (about 1.5 KB with a code block), streamed in small fragments.
InterviewModel::Script typicalAnswer() {
    const QString text = QStringLiteral(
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
    InterviewModel::Script answer;
    constexpr int kPieces = 30;
    const qsizetype piece = text.size() / kPieces + 1;
    for (qsizetype from = 0; from < text.size(); from += piece)
        answer.append(FakeModelServer::fragment(text.mid(from, piece), 10));
    return answer;
}

double mebibytes(qint64 kibibytes) { return double(kibibytes) / 1024.0; }

QJsonObject memoryResult(const QString& name, const DesktopProgram::Memory& memory) {
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("value"), mebibytes(memory.rssKiB)},
                       {QStringLiteral("unit"), QStringLiteral("MiB")},
                       {QStringLiteral("rss_mib"), mebibytes(memory.rssKiB)},
                       {QStringLiteral("pss_mib"), mebibytes(memory.pssKiB)},
                       {QStringLiteral("peak_rss_mib"), mebibytes(memory.peakRssKiB)}};
}

int fail(const QString& message, DesktopProgram& desk) {
    std::fprintf(stderr, "%s\n--- program log (tail) ---\n%s\n", qPrintable(message),
                 desk.programLog().right(4000).constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    zaz::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("ZazizeRU"));
    app.setApplicationName(QStringLiteral("ZazizeRU"));
    const QStringList args = app.arguments();
    const int starts = std::max(1, zaz::bench::intOption(args, QStringLiteral("--starts"), 5));
    const int questions = std::max(1, zaz::bench::intOption(args, QStringLiteral("--questions"), 60));
    const bool json = zaz::bench::jsonRequested(args);
    FILE* const text = json ? stderr : stdout;

    DesktopProgram desk(qEnvironmentVariable("ZAZ_BENCH_PROGRAM", QStringLiteral(ZAZ_PROGRAM_BINARY)), QStringLiteral(ZAZ_SERVER_BINARY),
                        QUrl(QStringLiteral(ZAZ_BACKEND_URL)));
    if (const QString reason = desk.unavailableReason(); !reason.isEmpty())
        return fail(reason, desk);
    desk.script().setDefaultAnswer(typicalAnswer());
    if (const QString problem = desk.prepare(true); !problem.isEmpty())
        return fail(problem, desk);

    // Start until the panel is shown; every start but the last is ended again.
    std::vector<double> startTimes;
    std::vector<double> signedInTimes;
    for (int i = 0; i < starts; ++i) {
        QElapsedTimer sinceStart;
        sinceStart.start();
        const auto shown = desk.launch(kTimeoutMs);
        if (!shown)
            return fail(desk.error(), desk);
        startTimes.push_back(*shown);
        if (!desk.waitUntilSignedIn(kTimeoutMs))
            return fail(QStringLiteral("the stored login was not restored"), desk);
        signedInTimes.push_back(double(sinceStart.nsecsElapsed()) / 1e6);
        if (i + 1 < starts)
            desk.quit();
    }
    QTest::qWait(kSettleMs);
    const auto idle = desk.memory();
    if (!idle)
        return fail(QStringLiteral("the program's memory could not be read"), desk);

    // The interview: each question spoken, heard, answered and saved before the next.
    const QString speech = desk.speak(QStringLiteral("What would you do differently?"));
    if (speech.isEmpty())
        return fail(QStringLiteral("espeak-ng failed"), desk);
    if (!desk.click(DesktopProgram::kStartButton) ||
        !QTest::qWaitFor([&] { return desk.recordingStreams() > 0; }, kTimeoutMs))
        return fail(QStringLiteral("the session did not start listening"), desk);
    QElapsedTimer interview;
    interview.start();
    for (int q = 1; q <= questions; ++q) {
        desk.model().setTranscription(
            QStringLiteral("Question %1: tell me about a project you are proud of and what you would do differently?")
                .arg(q));
        if (!desk.play(speech))
            return fail(QStringLiteral("question %1 could not be played").arg(q), desk);
        if (!QTest::qWaitFor(
                [&] {
                    return desk.latestSession().value(QLatin1String("questionCount")).toInt() == q &&
                           desk.speechSettled();
                },
                kTimeoutMs))
            return fail(QStringLiteral("question %1 was not answered and saved").arg(q), desk);
        if (q % 10 == 0)
            std::fprintf(stderr, "%d of %d questions answered\n", q, questions);
    }
    const double interviewSeconds = double(interview.elapsed()) / 1000.0;
    QTest::qWait(kSettleMs);
    const auto afterInterview = desk.memory();
    if (!afterInterview)
        return fail(QStringLiteral("the program's memory could not be read"), desk);
    desk.quit();

    const auto startStats = zaz::bench::stats(startTimes);
    const auto signedInStats = zaz::bench::stats(signedInTimes);
    std::fprintf(text, "desktop program (%d starts)\n", starts);
    std::fprintf(text, "  start until the panel is shown : median %7.1f ms   first %7.1f ms   max %7.1f ms\n",
                 startStats.median, startTimes.front(), startStats.max);
    std::fprintf(text, "  start until signed in          : median %7.1f ms\n", signedInStats.median);
    std::fprintf(text, "  memory idle                    : RSS %6.1f MiB   PSS %6.1f MiB\n",
                 mebibytes(idle->rssKiB), mebibytes(idle->pssKiB));
    const QString after = QStringLiteral("after %1 answered questions").arg(questions);
    std::fprintf(text, "  %-31s: RSS %6.1f MiB   PSS %6.1f MiB   peak RSS %6.1f MiB\n", qPrintable(after),
                 mebibytes(afterInterview->rssKiB), mebibytes(afterInterview->pssKiB),
                 mebibytes(afterInterview->peakRssKiB));
    std::fprintf(text, "  the simulated interview took %.0f s\n", interviewSeconds);

    if (json) {
        QJsonObject first{{QStringLiteral("name"), QStringLiteral("desktop/start_to_panel_shown/first")},
                          {QStringLiteral("value"), startTimes.front()},
                          {QStringLiteral("unit"), QStringLiteral("ms")}};
        zaz::bench::printJson(
            {zaz::bench::distribution(QStringLiteral("desktop/start_to_panel_shown"), startStats, QStringLiteral("ms")),
             first,
             zaz::bench::distribution(QStringLiteral("desktop/start_to_signed_in"), signedInStats, QStringLiteral("ms")),
             memoryResult(QStringLiteral("desktop/memory_idle"), *idle),
             memoryResult(QStringLiteral("desktop/memory_after_%1_answers").arg(questions), *afterInterview),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("desktop/simulated_interview_wall")},
                         {QStringLiteral("value"), interviewSeconds},
                         {QStringLiteral("unit"), QStringLiteral("s")}}});
    }
    return 0;
}
