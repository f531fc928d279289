// Saving a session into a folder that already holds many: the save writes one file and updates
// the list in memory; the folder is read once, off the GUI thread, when the store starts.

#include "bench/support/BenchReport.h"
#include "history/InterviewSession.h"
#include "history/SessionJson.h"
#include "history/SessionManager.h"
#include "tests/support/IsolatedHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPairsPerStoredSession = 20;
constexpr int kPairsPerSavedSession = 60; // an hour-long interview, one question a minute

InterviewSession makeSession(int pairs, int seed) {
    InterviewSession session;
    session.timestamp = QDateTime::currentDateTimeUtc().addSecs(-3600LL * seed);
    session.modesUsed = {QStringLiteral("AUTO"), QStringLiteral("CODING")};
    session.contextUsed = QStringLiteral("Backend developer, eight years of Go and Python. ").repeated(10);
    for (int i = 0; i < pairs; ++i) {
        QAPair pair;
        pair.question = QStringLiteral("Question %1 of session %2: tell me about a hard problem you solved?")
                            .arg(i)
                            .arg(seed);
        pair.answer =
            QStringLiteral("I would start from the constraints and measure before changing anything. ")
                .repeated(8) +
            QStringLiteral("\n```python\ndef solve(items):\n    return sorted(set(items))\n```\n");
        pair.mode = i % 5 == 0 ? QStringLiteral("CODING") : QStringLiteral("AUTO");
        session.conversationHistory.append(pair);
    }
    session.questionCount = pairs;
    return session;
}

// Fills the sessions folder afresh with `count` sessions; false when the store did not list them.
bool fillFolder(int count) {
    QDir(SessionManager::defaultSessionsDirectory()).removeRecursively();
    SessionManager filler;
    for (int i = 0; i < count; ++i)
        filler.saveSession(makeSession(kPairsPerStoredSession, i + 1));
    return zaz::bench::waitFor([&] { return !filler.isLoading(); }, 60000) &&
           filler.sessions().size() == count;
}

bool loaded(SessionManager& manager) {
    return zaz::bench::waitFor([&] { return !manager.isLoading(); }, 60000);
}

void SaveSession(benchmark::State& state) {
    const int existing = int(state.range(0));
    if (!fillFolder(existing)) {
        state.SkipWithError("the folder was not filled");
        return;
    }
    SessionManager manager;
    if (!loaded(manager) || manager.sessions().size() != existing) {
        state.SkipWithError("the folder was not read");
        return;
    }
    const InterviewSession session = makeSession(kPairsPerSavedSession, 0);
    for (auto _ : state) {
        manager.saveSession(session);
        state.PauseTiming();
        // Keep the folder at its size: the next save is again a new file.
        QFile::remove(manager.sessionsDirectory() + QLatin1Char('/') + SessionJson::uuidText(session.id) +
                      QStringLiteral(".json"));
        state.ResumeTiming();
    }
    if (manager.sessions().size() != existing + 1)
        state.SkipWithError("the saved session was not listed");
    state.counters["sessions_in_folder"] = double(existing);
}
BENCHMARK(SaveSession)->Arg(0)->Arg(300)->ArgName("existing")->Unit(benchmark::kMillisecond)->UseRealTime();

// Starting the store on a full folder: the time until the list is in (read on a worker), and
// how long the GUI thread is held by the start itself.
void LoadFolder(benchmark::State& state) {
    const int existing = int(state.range(0));
    if (!fillFolder(existing)) {
        state.SkipWithError("the folder was not filled");
        return;
    }
    double guiThreadMs = 0;
    for (auto _ : state) {
        QElapsedTimer start;
        start.start();
        SessionManager manager;
        guiThreadMs += double(start.nsecsElapsed()) / 1e6;
        if (!loaded(manager) || manager.sessions().size() != existing)
            state.SkipWithError("the folder was not read");
    }
    state.counters["gui_thread_ms"] = benchmark::Counter(guiThreadMs, benchmark::Counter::kAvgIterations);
    state.counters["sessions_in_folder"] = double(existing);
}
BENCHMARK(LoadFolder)->Arg(300)->ArgName("existing")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Sessions go to a temporary data folder, never the real one.
    zaz::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZazizeRU"));
    QCoreApplication::setApplicationName(QStringLiteral("ZazizeRU"));
    // Every save logs a line; the measurement is of the work, not of the console.
    QLoggingCategory::setFilterRules(QStringLiteral("zaz.*=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
