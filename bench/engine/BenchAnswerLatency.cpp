// Time from the quiet buffer that ends a spoken question to the first fragment of its answer in
// OpenAIChat: the real transcriber, classifier, interview controller and answer stream against
// the real zazizeru-server, whose model answers at once. Speech is transcribed first by a
// zero-latency fake engine (the model server's), then by the service's own pocketsphinx; each
// once streamed while spoken and once posted whole at the end.
// The question is espeak-ng speech fed in 20 ms buffers at the pace it is spoken (so a stream
// can keep up, as it would live), while a manual clock times the second of quiet that ends it:
// only the program's own work and the round trips after that buffer are measured.
// Usage: bench_answer_latency [--runs N] [--pocketsphinx-runs N] [--benchmark_format=json]

#include "bench/support/BenchReport.h"
#include "tests/support/InterviewRig.h"
#include "tests/support/IsolatedHome.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

using zaz::bench::Stats;
using zaz::test::FakeModelServer;
using zaz::test::InterviewModel;
using zaz::test::InterviewRig;

namespace {

constexpr int kRate = 48000;
constexpr int kBufferSamples = kRate / 50; // 20 ms, what the capture delivers
constexpr auto kBufferDuration = std::chrono::milliseconds(20);

// A sentence spoken by espeak-ng, as mono float samples at 48 kHz; empty when a tool failed.
std::vector<float> spoken(const QString& sentence) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.f32"));
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-a"), QStringLiteral("200"), QStringLiteral("-s"),
                                           QStringLiteral("140"), QStringLiteral("-w"), wav, sentence}) ||
        !run(QStringLiteral("sox"),
             {wav, QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"), QStringLiteral("1"),
              QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"),
              QStringLiteral("32"), QStringLiteral("-t"), QStringLiteral("raw"), raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The answer as a fast model streams it: a sentence, a code block, a closing sentence.
InterviewModel::Script instantAnswer() {
    InterviewModel::Script answer;
    for (const char* fragment : {"A process owns its memory; ", "threads share their process's memory.\n\n",
                                 "```cpp\nstd::thread worker([] { work(); });\n", "worker.join();\n```\n",
                                 "So threads are cheaper to start and to switch between."})
        answer.append(FakeModelServer::fragment(QString::fromUtf8(fragment)));
    return answer;
}

// Speaks the question `runs` + 1 times into a live AUTO session and returns, per run, the
// milliseconds from handing over the buffer that ends the utterance to the answer's first
// fragment; the first run is the first question the new service hears (its speech decoder is
// made for it). Empty with `error` set when a run did not complete.
std::vector<double> measure(bool pocketsphinx, bool streamed, int runs, const std::vector<float>& speech,
                            QString& error) {
    InterviewRig rig;
    if (const QString problem = rig.startBackend(!pocketsphinx); !problem.isEmpty()) {
        error = problem;
        return {};
    }
    ManualClock clock;
    rig.makeController(&clock);
    rig.script().setDefaultAnswer(instantAnswer());
    if (!rig.startSession()) {
        error = QStringLiteral("the session did not start");
        return {};
    }

    OpenAIChat& chat = rig.chat();
    WhisperTranscriber& transcriber = rig.transcriber();
    transcriber.setStreaming(streamed);
    QElapsedTimer timer;
    qint64 endedAt = -1;
    qint64 firstFragmentAt = -1;
    QObject::connect(&chat, &OpenAIChat::answerChanged, [&] {
        if (endedAt >= 0 && firstFragmentAt < 0 && !chat.answer().isEmpty())
            firstFragmentAt = timer.nsecsElapsed();
    });
    const std::vector<float> quiet(kBufferSamples, 0.0f);
    std::vector<double> latencies;
    timer.start();
    for (int run = 0; run <= runs; ++run) {
        // Each question a new text, as the fake engine would otherwise hear the same one each time.
        rig.model().setTranscription(
            QStringLiteral("What is the difference between a process and a thread, take %1?").arg(run + 1));
        endedAt = firstFragmentAt = -1;
        // One buffer every 20 ms, with the event loop running in between as it does live.
        qint64 due = timer.nsecsElapsed();
        const auto nextBuffer = [&] {
            due += std::chrono::nanoseconds(kBufferDuration).count();
            while (timer.nsecsElapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        };
        for (std::size_t from = 0; from < speech.size(); from += kBufferSamples) {
            const std::size_t count = std::min<std::size_t>(kBufferSamples, speech.size() - from);
            transcriber.addAudioSamples(std::span<const float>(speech.data() + from, count));
            clock.advance(kBufferDuration);
            nextBuffer();
        }
        // Quiet until the buffer that completes the second of quiet hands the utterance over.
        for (int i = 0; i < 200 && !transcriber.isProcessing(); ++i) {
            const qint64 before = timer.nsecsElapsed();
            transcriber.addAudioSamples(quiet);
            if (transcriber.isProcessing()) {
                endedAt = before;
            } else {
                clock.advance(kBufferDuration);
                nextBuffer();
            }
        }
        if (endedAt < 0) {
            error = QStringLiteral("the utterance never ended");
            return {};
        }
        if (!zaz::bench::waitFor([&] { return firstFragmentAt >= 0; }, 120000)) {
            error = QStringLiteral("run %1: no answer fragment arrived").arg(run + 1);
            return {};
        }
        latencies.push_back(double(firstFragmentAt - endedAt) / 1e6);
        // The next question starts once this answer is complete and saved (the live session is
        // one file, rewritten with each answer).
        const auto savedQuestions = [&rig] {
            const QList<InterviewSession> sessions = rig.savedSessions();
            return sessions.size() == 1 ? sessions.first().questionCount : qint64(0);
        };
        if (!zaz::bench::waitFor(
                [&] {
                    return !chat.isGenerating() && !transcriber.isProcessing() &&
                           rig.model().openStreams() == 0 && savedQuestions() == run + 1;
                },
                60000)) {
            error = QStringLiteral("run %1: the answer did not complete").arg(run + 1);
            return {};
        }
    }
    rig.stopBackend();
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    zaz::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("ZazizeRU"));
    app.setApplicationName(QStringLiteral("ZazizeRU"));
    const QStringList args = app.arguments();
    const int runs = zaz::bench::intOption(args, QStringLiteral("--runs"), 40);
    const int pocketsphinxRuns = zaz::bench::intOption(args, QStringLiteral("--pocketsphinx-runs"), 15);
    const bool json = zaz::bench::jsonRequested(args);
    FILE* const text = json ? stderr : stdout;

    const std::vector<float> speech =
        spoken(QStringLiteral("What is the difference between a process and a thread?"));
    if (speech.empty()) {
        std::fprintf(stderr, "espeak-ng or sox failed to make the spoken question\n");
        return 1;
    }
    std::fprintf(text, "utterance end -> first answer fragment in OpenAIChat (question of %.1f s)\n",
                 double(speech.size()) / kRate);

    QJsonArray results;
    const struct {
        bool pocketsphinx;
        bool streamed;
        int runs;
        const char* name;
        const char* label;
    } engines[] = {{false, true, runs, "answer/first_fragment_after_utterance/zero_latency_fakes/streamed",
                    "zero-latency, streamed"},
                   {false, false, runs, "answer/first_fragment_after_utterance/zero_latency_fakes/whole_file",
                    "zero-latency, file"},
                   {true, true, pocketsphinxRuns,
                    "answer/first_fragment_after_utterance/pocketsphinx/streamed", "pocketsphinx, streamed"},
                   {true, false, pocketsphinxRuns,
                    "answer/first_fragment_after_utterance/pocketsphinx/whole_file", "pocketsphinx, file"}};
    for (const auto& engine : engines) {
        if (engine.runs <= 0)
            continue;
        QString error;
        const std::vector<double> latencies =
            measure(engine.pocketsphinx, engine.streamed, engine.runs, speech, error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", engine.label, qPrintable(error));
            return 1;
        }
        // The first question loads what a new service loads once; it is reported on its own.
        const Stats values = zaz::bench::stats({latencies.begin() + 1, latencies.end()});
        std::fprintf(text,
                     "  %-24s: median %8.1f ms   p95 %8.1f ms   max %8.1f ms   (%zu runs; the first "
                     "question after the service started: %.1f ms)\n",
                     engine.label, values.median, values.p95, values.max, values.count, latencies.front());
        const QString name = QString::fromLatin1(engine.name);
        results.append(zaz::bench::distribution(name, values, QStringLiteral("ms")));
        results.append(zaz::bench::distribution(name + QStringLiteral("/first_after_start"),
                                                zaz::bench::stats({latencies.front()}),
                                                QStringLiteral("ms")));
    }
    if (json)
        zaz::bench::printJson(results);
    return 0;
}
