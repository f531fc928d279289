/*
 * Exercises the audio capture path from end to end. It covers AudioCapture turning sample buffers
 * into a meter level and PCM, AudioStreamOutput filtering stream outputs, WhisperTranscriber
 * posting buffered utterances as base64 WAV to a scripted HTTP server, and the choice of source
 * among the default output, devices and applications. The first group of tests feeds hand-built
 * buffers straight into processAudioBuffer. The rest run against a PulseAudio fixture, started
 * once for the whole case, while they play generated tones or speech and crash, suspend or
 * reconfigure the server. Each test gets a fresh scripted server and backend client from init, and
 * reads what capture sent out of the recorded /transcribe requests, decoding the WAV samples to
 * measure length, frequency and loudness.
 */
#include "backend/BackendAPIClient.h"
#include "speech/AudioCapture.h"
#include "speech/AudioSourceChoice.h"
#include "speech/AudioStreamOutput.h"
#include "speech/WhisperTranscriber.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using zaz::test::awaitTask;
using zaz::test::PulseAudioFixture;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;

namespace {

// Wraps raw float frames as a buffer without setting its format. The conversion test shows that
// such a buffer is read as 32-bit float, interleaved by the channel count.
AudioSampleBuffer floatBuffer(const std::vector<float>& frames, int channels = 1) {
    AudioSampleBuffer buffer;
    buffer.channels = channels;
    buffer.bytes =
        QByteArray(reinterpret_cast<const char*>(frames.data()), qsizetype(frames.size() * sizeof(float)));
    return buffer;
}

std::vector<float> samplesOf(const QByteArray& wav) {
    std::vector<float> samples;
    // Starts after a 44-byte WAV header and reads 16-bit samples in host byte order. The at + 1
    // bound keeps a trailing odd byte from being read. Each value is divided by 32767, so 32767
    // comes back as exactly 1 and 16384 as about 0.50002.
    for (qsizetype at = 44; at + 1 < wav.size(); at += 2) {
        qint16 v;
        std::memcpy(&v, wav.constData() + at, 2);
        samples.push_back(float(v) / 32767.0f);
    }
    return samples;
}

// Strength of one frequency in the samples: Goertzel over Hann-windowed blocks of one capture
// buffer, averaged. Block by block because an utterance joins its loud buffers with jumps between
// them. A sine of amplitude A at that frequency gives about A² / 16, a tone 600 Hz away nothing.
double powerAt(const std::vector<float>& samples, double hertz) {
    // 960 samples is 20 ms at the 48 kHz rate the coefficient assumes. Samples past the last full
    // block are not measured, and fewer than 960 samples give 0.
    constexpr size_t kBlock = 960;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hertz / 48000.0);
    double total = 0.0;
    int blocks = 0;
    for (size_t from = 0; from + kBlock <= samples.size(); from += kBlock, ++blocks) {
        double s1 = 0.0;
        double s2 = 0.0;
        for (size_t i = 0; i < kBlock; ++i) {
            // Hann weight, 0 at both ends of the block and 1 in the middle. It halves the coherent
            // gain, which is why the result is A² / 16 rather than the A² / 4 of an unwindowed
            // block.
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kBlock - 1));
            const double s0 = samples[from + i] * window + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared Goertzel magnitude of the block divided by N². For amplitude 0.2 that is 0.04 /
        // 16 = 0.0025, which clears the 0.001 floor the tests ask of a tone that is present.
        total += (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / double(kBlock * kBlock);
    }
    return blocks > 0 ? total / blocks : 0.0;
}

// The row of the source labelled so, or -1.
int rowOf(const AudioSourceModel& sources, const QString& label) {
    // First match wins, so if two rows carry the same label the upper one is returned.
    for (int row = 0; row < sources.rowCount(); ++row) {
        if (sources.data(sources.index(row), AudioSourceModel::LabelRole).toString() == label)
            return row;
    }
    return -1;
}

QByteArray wavOf(const zaz::test::RecordedRequest& request) {
    // A body that is not a JSON object, or one without audio_base64, yields an empty array here,
    // which samplesOf turns into no samples.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    return QByteArray::fromBase64(body.value(QStringLiteral("audio_base64")).toString().toLatin1());
}

// Collects every value statusMessage takes.
QStringList* recordStatuses(AudioCapture& capture) {
    // The list lives on the heap so that it outlives this function. It is freed when capture is
    // destroyed, so callers must not touch the pointer after their AudioCapture goes out of scope.
    auto* statuses = new QStringList;
    // Reads statusMessage at each change signal, so the list gets one entry per emission, in
    // order.
    QObject::connect(&capture, &AudioCapture::statusMessageChanged, &capture,
                     [&capture, statuses] { statuses->append(capture.statusMessage()); });
    QObject::connect(&capture, &QObject::destroyed, [statuses] { delete statuses; });
    return statuses;
}

// The statuses a successful start emits, in order. startAndStop expects exactly this list, and
// after stop statusMessage still holds the last entry.
const QStringList kStartTexts{
    QStringLiteral("Starting..."),        QStringLiteral("Permission OK"),
    QStringLiteral("Getting display..."), QStringLiteral("Creating stream..."),
    QStringLiteral("Starting stream..."), QStringLiteral("✅ Listening to audio!"),
};

} // namespace

// QTest runs the private slots below in declaration order against one shared sound server. Any
// test that crashes or reconfigures that server has to leave it usable, and init restarts it if it
// is down.
class TestAudioCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<PulseAudioFixture> m_pulse;
    // Recreated in init for every test, so request counts and recorded bodies start from zero in
    // each one.
    std::unique_ptr<ScriptedHttpServer> m_server;
    // Built against the scripted server's base URL; the WhisperTranscriber objects in the tests
    // post through it.
    std::unique_ptr<BackendAPIClient> m_client;

    // Length of the first utterance sent for transcription.
    double firstUtteranceSeconds() const {
        // Callers first wait until at least one /transcribe request has been recorded. The sample
        // count divided by 48000 gives seconds, so 72000 samples read as 1.5 s.
        return double(samplesOf(wavOf(m_server->requests(QStringLiteral("/transcribe")).first())).size()) /
               48000.0;
    }

    // Levels seen while a sound file plays.
    QList<float> levelsWhilePlaying(AudioCapture& capture, const QString& file) {
        QList<float> levels;
        // The lambda captures levels and capture by reference, so it is disconnected before
        // returning. Without that, a later level change would write to a destroyed list.
        auto connection = connect(&capture, &AudioCapture::audioLevelChanged, this,
                                  [&] { levels.append(capture.audioLevel()); });
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(file));
        // Polling with qWait keeps the event loop turning, so level signals from capture are
        // handled while the file plays. A blocking wait would leave them undelivered.
        while (player->state() != QProcess::NotRunning)
            QTest::qWait(20);
        // A further 100 ms collects buffers still in flight after the player exits.
        QTest::qWait(100);
        disconnect(connection);
        return levels;
    }

private slots:
    void initTestCase() {
        // One sound server serves every test in the case; init restarts it only when it is not
        // running.
        m_pulse = std::make_unique<PulseAudioFixture>();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
    }

    void init() {
        // Every test starts from the default output.
        QSettings().clear();
        // serverDiesAndReturns and sourcesFollowStreamsAndDevices crash the server and restart it.
        // If such a restart failed, the next test would otherwise run with no server.
        if (!m_pulse->isRunning())
            QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        // Exported again before each test, so every AudioCapture made in it connects to the
        // fixture's server address.
        qputenv("PULSE_SERVER", m_pulse->serverAddress().toUtf8());
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        // Every /transcribe request gets this one reply, which is the text the transcription tests
        // expect to come back.
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, R"({"text":"Tell me about a hard problem you solved."})"));
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
    }

    void cleanup() {
        // The client is destroyed first because it was built on the server's URL.
        m_client.reset();
        m_server.reset();
    }

    void cleanupTestCase() { m_pulse.reset(); }

    // ---- buffers, without a sound server --------------------------------------------------

    void level_data() {
        // Each row fills a 960-sample mono buffer with one value, so its RMS is that value's
        // magnitude. The rows expect level = RMS × 10, clamped to 1: 0.05 gives 0.5, −0.02 gives
        // 0.2, 0.1 already reaches 1.0 and 0.3 is held at 1.0. NaN reads as 0 and infinity as full
        // scale.
        QTest::addColumn<float>("sample");
        QTest::addColumn<float>("expected");
        QTest::newRow("constant 0.05") << 0.05f << 0.5f;
        QTest::newRow("rms 0.1") << 0.1f << 1.0f;
        QTest::newRow("rms 0.3") << 0.3f << 1.0f;
        QTest::newRow("negative 0.02") << -0.02f << 0.2f;
        QTest::newRow("silence") << 0.0f << 0.0f;
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 1.0f;
    }

    void level() {
        QFETCH(float, sample);
        QFETCH(float, expected);
        AudioCapture capture;
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, sample)));
        QCOMPARE(capture.audioLevel(), expected);
    }

    void levelIsReplacedEveryBuffer() {
        // No smoothing or decay is expected: a silent buffer right after a full one drops the
        // level straight to 0.
        AudioCapture capture;
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, 0.3f)));
        QCOMPARE(capture.audioLevel(), 1.0f);
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, 0.0f)));
        QCOMPARE(capture.audioLevel(), 0.0f);
    }

    void unusableBuffersAreDropped_data() {
        // The rows are an empty buffer, 3 bytes that fall short of one 4-byte float frame, and
        // bytes with zero channels, which give no frame size to divide by.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("channels");
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("less than one frame") << QByteArray(3, '\x7f') << 1;
        QTest::newRow("no channels") << QByteArray(16, '\x7f') << 0;
    }

    void unusableBuffersAreDropped() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, channels);
        AudioCapture capture;
        // A first buffer of 0.05 sets the level to 0.5. A dropped buffer then leaves 0.5, which
        // tells it apart from a buffer that was measured as silence and gives 0.
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, 0.05f)));
        AudioSampleBuffer buffer;
        buffer.channels = channels;
        buffer.bytes = bytes;
        // convertToPCMBuffer reports an unusable buffer as an empty optional, not as an empty
        // vector.
        QVERIFY(!AudioCapture::convertToPCMBuffer(buffer).has_value());
        capture.processAudioBuffer(buffer);
        QCOMPARE(capture.audioLevel(), 0.5f); // untouched
    }

    void conversion() {
        // Stereo: only channel 0 is read; a trailing partial frame is ignored.
        AudioSampleBuffer stereo = floatBuffer({0.5f, -1.0f, 0.25f, -1.0f}, 2);
        // The 8-byte stereo frames (0.5, −1) and (0.25, −1) give 0.5 and 0.25. The three extra
        // bytes are less than one frame and are left out.
        stereo.bytes.append("\x01\x02\x03", 3);
        QCOMPARE(*AudioCapture::convertToPCMBuffer(stereo), (std::vector<float>{0.5f, 0.25f}));

        AudioSampleBuffer pcm;
        // Int16 samples are divided by 32768 here, not by the 32767 that samplesOf uses: 16384
        // gives exactly 0.5 and −32768 gives −1.
        pcm.format = AudioSampleBuffer::SampleFormat::Int16;
        const qint16 values[] = {16384, -32768, 0};
        pcm.bytes = QByteArray(reinterpret_cast<const char*>(values), sizeof values);
        QCOMPARE(*AudioCapture::convertToPCMBuffer(pcm), (std::vector<float>{0.5f, -1.0f, 0.0f}));
    }

    void nonAudioOutputIsIgnored() {
        AudioStreamOutput output;
        // Only StreamOutputType::Audio is passed on; screen and microphone outputs must not emit
        // audioBuffer at all.
        QSignalSpy passedOn(&output, &AudioStreamOutput::audioBuffer);
        const AudioSampleBuffer buffer = floatBuffer({0.1f});
        output.didOutputSampleBuffer(buffer, StreamOutputType::Screen);
        output.didOutputSampleBuffer(buffer, StreamOutputType::Microphone);
        QCOMPARE(passedOn.count(), 0);
        output.didOutputSampleBuffer(buffer, StreamOutputType::Audio);
        QCOMPARE(passedOn.count(), 1);
    }

    void samplesGoToTheTranscriber() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        // Before a transcriber is set, a buffer only moves the meter (RMS 0.2 gives level 1.0).
        // Its samples must not reach the WAV checked below.
        capture.processAudioBuffer(floatBuffer(std::vector<float>(4800, 0.2f))); // no transcriber: level only
        QCOMPARE(capture.audioLevel(), 1.0f);
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        // Eleven buffers of 4800 samples make 52 800 samples, which is 1.1 s at 48 kHz; the log
        // line checked next reports it as 1s.
        for (int i = 0; i < 11; ++i)
            capture.processAudioBuffer(floatBuffer(std::vector<float>(4800, 0.2f)));
        transcriber.forceFinalize();
        QVERIFY(log.contains(QStringLiteral("🔥 FORCE FINALIZE: Sending 1s of buffered audio to Whisper")));
        QTRY_COMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        // 44 header bytes plus 2 bytes per 16-bit sample: 44 + 11 × 4800 × 2 = 105 644. The buffer
        // sent before setTranscriber, if included, would add another 9600 bytes.
        QCOMPARE(wavOf(m_server->requests(QStringLiteral("/transcribe")).first()).size(), 44 + 11 * 4800 * 2);
    }

    void stopWithoutStart() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        // stop on a capture that never started must finish, log just these two lines and leave
        // every flag off and the level at 0.
        awaitTask(capture.stop());
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("🛑 Stopping audio capture..."),
                                           QStringLiteral("✅ Audio stopped")}));
        QVERIFY(!capture.hasStream());
        QVERIFY(!capture.hasAudioOutput());
        QVERIFY(!capture.isCapturing());
        QCOMPARE(capture.audioLevel(), 0.0f);
    }

    // ---- a real sound server ---------------------------------------------------------------

    void withoutSoundServer() {
        // With no server to point at, start must fail early: only the first status and then the
        // error, with no permission, stream or delivery.
        m_pulse->pointAtNoServer();
        zaz::test::LogCapture log;
        AudioCapture capture;
        QStringList* statuses = recordStatuses(capture);
        awaitTask(capture.start());
        // In plain words: what is missing is the sound server, not a permission.
        QCOMPARE(statuses->size(), 2);
        QCOMPARE(statuses->first(), QStringLiteral("Starting..."));
        QVERIFY2(statuses->last().startsWith(QStringLiteral("❌ Sound server not reachable: ")),
                 qPrintable(statuses->last()));
        QVERIFY(!capture.isDelivering());
        QVERIFY(!capture.hasPermission());
        QVERIFY(!capture.isCapturing());
        QVERIFY(!capture.hasStream());
        QVERIFY(log.contains(QStringLiteral("❌ No Screen Recording permission")));

        // The permission calls still complete without a server and keep reporting no permission.
        awaitTask(capture.checkPermission());
        QVERIFY(log.contains(QStringLiteral("🔐 Permission status: false")));
        awaitTask(capture.requestPermission());
        QVERIFY(log.contains(QStringLiteral("🔓 Requesting Screen Recording permission...")));
        QVERIFY(!capture.hasPermission());
    }

    void permissionWithSoundServer() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        // With the server reachable, checking permission must succeed without opening a stream.
        awaitTask(capture.checkPermission());
        QVERIFY(capture.hasPermission());
        QVERIFY(log.contains(QStringLiteral("🔐 Permission status: true")));
        QVERIFY(!capture.hasStream());
        awaitTask(capture.requestPermission());
        QVERIFY(log.contains(QStringLiteral("✅ Permission granted!")));
    }

    void startAndStop() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        QStringList* statuses = recordStatuses(capture);
        awaitTask(capture.start());
        // The exact sequence must appear, with no status skipped or repeated.
        QCOMPARE(*statuses, kStartTexts);
        QVERIFY(capture.isCapturing());
        QVERIFY(capture.isDelivering());
        QVERIFY(capture.hasPermission());
        QVERIFY(capture.hasStream());
        QVERIFY(log.contains(QStringLiteral("✅ Display found")));
        QVERIFY(log.contains(QStringLiteral("✅ Audio capture started successfully")));
        QVERIFY(log.anyContains(QStringLiteral("📝 Recording ") + PulseAudioFixture::kSinkName +
                                QStringLiteral(".monitor as float32 48000 Hz, 1 channel: fragments of ")));

        // Amplitude 0.3 gives RMS 0.212, which × 10 is clamped to a level of 1.0, so a level above
        // 0.9 shows the tone reached the meter.
        const QString tone = m_pulse->makeTone(440, 0.3, 0.5);
        QVERIFY(!tone.isEmpty());
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(tone));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);

        awaitTask(capture.stop());
        QVERIFY(log.contains(QStringLiteral("✅ Audio stopped")));
        QVERIFY(!capture.isCapturing());
        QVERIFY(!capture.isDelivering());
        QVERIFY(!capture.hasStream());
        QVERIFY(!capture.hasAudioOutput());
        // stop resets the level but leaves the status on its last start text.
        QCOMPARE(capture.audioLevel(), 0.0f);
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        // Nothing arrives after stop, even while the tone still plays.
        QSignalSpy levels(&capture, &AudioCapture::audioLevelChanged);
        // The spy is made after stop, and the 0.5 s tone can still be playing here, so any late
        // buffer would show up as a level change.
        QTest::qWait(300);
        QCOMPARE(levels.size(), 0);
        player->waitForFinished();
    }

    void permissionQueriesDuringStartKeepTheConnection() {
        AudioCapture capture;
        // Neither query, one begun before start and one while it runs, may close what start uses.
        QCoro::Task<> before = capture.checkPermission();
        QCoro::Task<> starting = capture.start();
        QCoro::Task<> during = capture.checkPermission();
        awaitTask(std::move(starting));
        awaitTask(std::move(before));
        awaitTask(std::move(during));
        // After both queries have finished, the status and flags must be those of a finished
        // start, and the levels below show that buffers still flow.
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        QVERIFY(capture.isCapturing());
        QVERIFY(capture.hasStream());
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        awaitTask(capture.stop());
    }

    void startingAgainReplacesTheStream() {
        AudioCapture capture;
        awaitTask(capture.start());
        // A second start while already capturing must leave one working stream, not a dead one or
        // an error status.
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);
        awaitTask(capture.stop());
        QVERIFY(!capture.hasStream());
    }

    void overlappingStartsAndStopsEndAsTheLastAsked() {
        AudioCapture capture;
        // Start, stop and start again without waiting (a retry pressed while starting).
        QCoro::Task<> first = capture.start();
        QCoro::Task<> stop = capture.stop();
        QCoro::Task<> again = capture.start();
        // Awaited in the order they were made; the end state must be that of the last request, the
        // second start.
        awaitTask(std::move(first));
        awaitTask(std::move(stop));
        awaitTask(std::move(again));
        QVERIFY(capture.isCapturing());
        QVERIFY(capture.hasStream());
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);

        // Restarted in place, then stopped while that restart runs.
        QCoro::Task<> restart = capture.start();
        QCoro::Task<> last = capture.stop();
        awaitTask(std::move(restart));
        awaitTask(std::move(last));
        QVERIFY(!capture.isCapturing());
        QVERIFY(!capture.hasStream());
        QVERIFY(!capture.hasAudioOutput());
        QCOMPARE(capture.audioLevel(), 0.0f);
    }

    void toneIsMeasuredAndCut() {
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        QStringList texts;
        transcriber.setOnTranscriptionComplete([&](const QString& text) { texts.append(text); });
        transcriber.startTranscribing();
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());

        // A 440 Hz sine of amplitude 0.08 has an RMS of 0.0566: speech, level 0.566. The file is
        // 44.1 kHz so the server has to resample to what was asked for.
        const QString tone = m_pulse->makeTone(440, 0.08, 1.5, 44100);
        // levelsWhilePlaying returns only after the 1.5 s file has finished, plus 100 ms.
        const QList<float> levels = levelsWhilePlaying(capture, tone);
        QVERIFY(!levels.isEmpty());
        // The median buffer: the onset of the tone rings a little in the resampler.
        QList<float> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        // The middle element of the sorted levels, so a few ringing buffers at the onset do not
        // move the compared value. The expected 0.566 is 0.08 / √2 × 10.
        const float typical = sorted.at(sorted.size() / 2);
        QVERIFY2(std::abs(typical - 0.566f) < 0.01f, qPrintable(QString::number(typical)));

        // The monitor's quiet after the tone ends the utterance.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);
        const std::vector<float> samples =
            samplesOf(wavOf(m_server->requests(QStringLiteral("/transcribe")).first()));
        const double seconds = double(samples.size()) / 48000.0;
        // The tone lasts 1.5 s; the bounds leave some slack at either end.
        QVERIFY2(seconds > 1.3 && seconds < 1.6, qPrintable(QString::number(seconds)));
        int cycles = 0;
        float peak = 0.0f;
        // Counts rising zero crossings, one per period, and keeps the largest magnitude. 1.5 s of
        // 440 Hz gives 660 crossings, and 660 / 1.5 = 440.
        for (size_t i = 1; i < samples.size(); ++i) {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
                ++cycles;
            peak = std::max(peak, std::abs(samples[i]));
        }
        // At 48 000 samples a second the tone reads as 440 Hz; any other rate would shift it.
        const double hertz = cycles / seconds;
        QVERIFY2(std::abs(hertz - 440.0) < 6.0, qPrintable(QString::number(hertz)));
        // The captured samples must keep the played amplitude of 0.08 to within 0.005.
        QVERIFY2(std::abs(peak - 0.08f) < 0.005f, qPrintable(QString::number(peak)));

        // The completion callback must receive the scripted server reply exactly once.
        QTRY_COMPARE(texts, QStringList{QStringLiteral("Tell me about a hard problem you solved.")});
        awaitTask(capture.stop());
    }

    // Long silence comes in large fragments so the program sleeps; a sound brings small ones back
    // and nothing of its beginning is lost.
    void longSilenceInLargeFragments() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        awaitTask(capture.start());

        // The tone is played only after the silence log line appears, so what is measured is the
        // switch back to small fragments.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("📝 Only silence: fragments of 200.0 ms")), 5000);
        const QString tone = m_pulse->makeTone(440, 0.08, 1.5, 44100);
        const QList<float> levels = levelsWhilePlaying(capture, tone);
        QVERIFY(!levels.isEmpty());
        QVERIFY(log.contains(QStringLiteral("📝 Sound again: fragments of 20.0 ms")));

        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);
        const double seconds = firstUtteranceSeconds();
        // Losing one 200 ms fragment at the start would bring the 1.5 s tone down to about 1.3 s,
        // the lower bound.
        QVERIFY2(seconds > 1.3 && seconds < 1.6, qPrintable(QString::number(seconds)));
        // While the tone played the meter moved with small fragments, not five times a second.
        QVERIFY2(levels.size() > 30, qPrintable(QString::number(levels.size())));
        awaitTask(capture.stop());
    }

    void spokenSentenceIsOneUtterance() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        QStringList texts;
        transcriber.setOnTranscriptionComplete([&](const QString& text) { texts.append(text); });
        transcriber.startTranscribing();
        awaitTask(capture.start());

        // A spoken sentence has gaps between its words. Exactly one request and one "Speech
        // started" line show that none of the gaps split the sentence.
        const QString speech = m_pulse->makeSpeech(
            QStringLiteral("Tell me about a hard problem you solved, and how you approached it."));
        QVERIFY(!speech.isEmpty());
        // Played without blocking: a blocked main thread would make capture drop buffers.
        levelsWhilePlaying(capture, speech);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);
        // A further 1.5 s with no second request shows that the tail of the sentence was not sent
        // as its own utterance.
        QTest::qWait(1500);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("🎤 Speech started")).size(), 1);

        const double seconds = firstUtteranceSeconds();
        QVERIFY2(seconds > 1.5 && seconds < 6.0, qPrintable(QString::number(seconds)));
        QCOMPARE(texts.size(), 1);
        // transcribedText holds the scripted reply, not the played sentence.
        QCOMPARE(transcriber.transcribedText(), QStringLiteral("Tell me about a hard problem you solved."));
        awaitTask(capture.stop());
    }

    // A short pause that the main thread is too busy to see as it happens stays a pause.
    void busyMainThreadDoesNotCutASentence() {
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        awaitTask(capture.start());
        const QString tone = m_pulse->makeTone(440, 0.08, 1.0);
        QVERIFY(!levelsWhilePlaying(capture, tone).isEmpty());
        // The quiet after the first tone has begun a pause; the second follows it within a
        // fraction of a second, while the main thread is blocked for longer than a full pause.
        QTRY_COMPARE(capture.audioLevel(), 0.0f);
        std::unique_ptr<QProcess> second(m_pulse->startPlaying(tone));
        // Buffers arriving during this 1 s sleep are handled late. The test expects them still to
        // count as the sound that closes the pause.
        QThread::msleep(1000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);
        QTest::qWait(1200);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        // Each tone lasts 1.0 s, so more than 1.5 s in the first request means both tones went
        // into it.
        QVERIFY2(firstUtteranceSeconds() > 1.5, qPrintable(QString::number(firstUtteranceSeconds())));
        awaitTask(capture.stop());
    }

    void serverDiesAndReturns() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());

        // A 4 s tone at amplitude 0.2 (RMS 0.141, level 1.0) keeps playing across the crash.
        const QString tone = m_pulse->makeTone(300, 0.2, 4.0);
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(tone));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);
        m_pulse->crash();

        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("❌ Stream stopped with error: ")), 5000);
        // Capture is still on rather than stopped; it waits for the stream to come back.
        QVERIFY(capture.isCapturing());
        // Nothing is heard until the stream is back, and the status says so.
        QVERIFY(!capture.isDelivering());
        QVERIFY2(capture.statusMessage().startsWith(QStringLiteral("⚠️ Audio interrupted (")) &&
                     capture.statusMessage().endsWith(QStringLiteral("), reconnecting...")),
                 qPrintable(capture.statusMessage()));
        // With no audio coming at all, time still passes for the open utterance.
        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("✅ Speech ended after")), 4000);
        player->waitForFinished();

        // After the restart, the reconnect log line is awaited for up to 15 s.
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.anyContains(QStringLiteral("🔄 Reconnected to the sound server, recording ")), 15000);
        // Delivery and the normal status must both be back, and a fresh tone shows that buffers
        // flow from the new stream.
        QVERIFY(capture.isDelivering());
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);

        awaitTask(capture.stop());
        QVERIFY(!capture.hasStream());
    }

    void followsTheDefaultOutput() {
        QString index;
        // pactl prints the new module's index followed by a newline, which is why index is trimmed
        // before the unload.
        QVERIFY(m_pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                QStringLiteral("sink_name=zaz_headphones")},
                               &index));
        zaz::test::LogCapture log;
        AudioCapture capture;
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());

        // Changing the default sink while capturing must move the recording to the new sink's
        // monitor without a new start.
        QVERIFY(m_pulse->pactl({QStringLiteral("set-default-sink"), QStringLiteral("zaz_headphones")}));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("🔄 Now recording zaz_headphones.monitor")),
                                 5000);
        QVERIFY(log.contains(
            QStringLiteral("🔄 Default output changed to zaz_headphones, following its monitor")));
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);

        awaitTask(capture.stop());
        // Restores the default and removes the extra sink, so later tests see only the fixture's
        // sink; sourcesFollowStreamsAndDevices expects exactly one device row at its start.
        QVERIFY(m_pulse->pactl({QStringLiteral("set-default-sink"), PulseAudioFixture::kSinkName}));
        QVERIFY(m_pulse->pactl({QStringLiteral("unload-module"), index.trimmed()}));
    }

    void suspendedOutputStillEndsTheUtterance() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        awaitTask(capture.start());

        // A 4 s tone on the fixture sink, loud enough (RMS 0.141) to fill the meter and open an
        // utterance.
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(m_pulse->makeTone(300, 0.2, 4.0)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);
        // A suspended output delivers nothing at all, not zeros.
        QVERIFY(m_pulse->pactl(
            {QStringLiteral("suspend-sink"), PulseAudioFixture::kSinkName, QStringLiteral("1")}));
        // With no buffers arriving at all, the code must log that it passes on silence instead,
        // and that silence must end the utterance and send it.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("📝 No audio from the output, passing on silence")), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("✅ Speech ended after")), 4000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);

        // The sink is resumed before the player is killed, so it is left usable for the next test.
        QVERIFY(m_pulse->pactl(
            {QStringLiteral("suspend-sink"), PulseAudioFixture::kSinkName, QStringLiteral("0")}));
        player->kill();
        player->waitForFinished();
        awaitTask(capture.stop());
    }

    void busyMainThreadDropsInsteadOfQueueing() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        awaitTask(capture.start());
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(m_pulse->makeTone(440, 0.3, 4.0)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);
        // About 150 buffers of 20 ms arrive while the main thread is blocked.
        QThread::msleep(3000);
        // Buffers that arrive while the main thread is blocked are counted as dropped; after the
        // sleep the count must be above zero.
        QTRY_VERIFY(capture.droppedBuffers() > 0);
        // The wait lets the fell-behind log line be written before the test looks for it.
        QTest::qWait(200);
        QVERIFY(log.anyContains(QStringLiteral("⚠️ Audio fell behind, ")));
        player->kill();
        player->waitForFinished();
        awaitTask(capture.stop());
    }

    // ---- what the user chooses to record ----------------------------------------------------

    void oneApplicationAloneIsHeard() {
        // Alpha plays with a short buffer, as a call does; Beta plays 1200 Hz all along into the
        // same output, with the long buffer of a music player.
        const QStringList alpha{QStringLiteral("--client-name=Alpha"), QStringLiteral("--latency-msec=20")};
        // Beta plays 1200 Hz for 30 s, so its tone is present in the output during every Alpha
        // recording below.
        std::unique_ptr<QProcess> beta(m_pulse->startPlaying(m_pulse->makeTone(1200, 0.2, 30.0),
                                                             {QStringLiteral("--client-name=Beta")}));
        std::unique_ptr<QProcess> alphaPlayer(
            m_pulse->startPlaying(m_pulse->makeTone(440, 0.2, 30.0), alpha));

        // Chosen in one run of the program...
        {
            // The chooser lives only in this block; its choice must survive its destruction and be
            // picked up by the next AudioCapture.
            AudioCapture chooser;
            chooser.watchSources();
            // Row 0 is the default output, so a row above 0 means Alpha is listed as a source of
            // its own.
            QTRY_VERIFY_WITH_TIMEOUT(rowOf(*chooser.sources(), QStringLiteral("Alpha")) > 0, 5000);
            chooser.sources()->choose(rowOf(*chooser.sources(), QStringLiteral("Alpha")));
            QCOMPARE(chooser.sources()->currentLabel(), QStringLiteral("Alpha"));
        }
        // Alpha is stopped before the next capture starts, to test starting on an application that
        // is not playing.
        alphaPlayer->kill();
        alphaPlayer->waitForFinished();

        // ...and recorded in the next, though Alpha plays nothing when it starts.
        zaz::test::LogCapture log;
        AudioCapture capture;
        QCOMPARE(capture.sourceChoice().kind, AudioSourceChoice::Kind::Application);
        QCOMPARE(capture.sourceChoice().name, QStringLiteral("Alpha"));
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        QStringList* statuses = recordStatuses(capture);
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());
        // With Alpha silent there is nothing to record, so start ends up waiting and not
        // delivering.
        QCOMPARE(capture.statusMessage(), QStringLiteral("Waiting for Alpha"));
        QVERIFY(!capture.isDelivering());

        // Alpha plays: heard alone; its stream ends: waiting again, and the utterance ends.
        alphaPlayer.reset(m_pulse->startPlaying(m_pulse->makeTone(440, 0.2, 1.5), alpha));
        QTRY_COMPARE_WITH_TIMEOUT(capture.statusMessage(), QStringLiteral("✅ Listening to Alpha"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(capture.statusMessage(), QStringLiteral("Waiting for Alpha"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);

        // A new stream of the same application (a call rejoined) is followed.
        alphaPlayer.reset(m_pulse->startPlaying(m_pulse->makeTone(550, 0.2, 1.5), alpha));
        QTRY_COMPARE_WITH_TIMEOUT(capture.statusMessage(), QStringLiteral("✅ Listening to Alpha"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(capture.statusMessage(), QStringLiteral("Waiting for Alpha"), 10000);
        // From the first "Waiting for Alpha" on, the statuses must alternate exactly like this,
        // with no error or interruption text in between.
        QCOMPARE(statuses->mid(statuses->indexOf(QStringLiteral("Waiting for Alpha"))),
                 (QStringList{QStringLiteral("Waiting for Alpha"), QStringLiteral("✅ Listening to Alpha"),
                              QStringLiteral("Waiting for Alpha"), QStringLiteral("✅ Listening to Alpha"),
                              QStringLiteral("Waiting for Alpha")}));
        QVERIFY(!log.anyContains(QStringLiteral("❌ Stream stopped with error")));

        const QList<zaz::test::RecordedRequest> requests = m_server->requests(QStringLiteral("/transcribe"));
        const std::vector<float> first = samplesOf(wavOf(requests.at(0)));
        const std::vector<float> second = samplesOf(wavOf(requests.at(1)));
        // Amplitude 0.2 gives 0.0025 at the tone's own frequency. Requiring 100 times more power
        // than at 1200 Hz shows that Beta's tone, playing into the same output, is not mixed in.
        QVERIFY2(powerAt(first, 440) > 0.001, qPrintable(QString::number(powerAt(first, 440))));
        QVERIFY2(powerAt(first, 440) > 100 * powerAt(first, 1200),
                 qPrintable(QString::number(powerAt(first, 1200))));
        QVERIFY2(powerAt(second, 550) > 0.001, qPrintable(QString::number(powerAt(second, 550))));
        QVERIFY2(powerAt(second, 550) > 100 * powerAt(second, 1200),
                 qPrintable(QString::number(powerAt(second, 1200))));

        // The default output hears Beta's tone too, so the checks above could fail.
        beta->kill();
        beta->waitForFinished();
        // The source is switched while capturing, without a stop and start; the status then moves
        // to the default-output text.
        capture.setSourceChoice(AudioSourceChoice::defaultOutput());
        QTRY_COMPARE_WITH_TIMEOUT(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"), 5000);
        // A 1 s Beta tone on the default output must now be heard, arriving as the third request.
        beta.reset(
            m_pulse->startPlaying(m_pulse->makeTone(1200, 0.2, 1.0), {QStringLiteral("--client-name=Beta")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 3, 10000);
        const std::vector<float> mixed =
            samplesOf(wavOf(m_server->requests(QStringLiteral("/transcribe")).at(2)));
        QVERIFY2(powerAt(mixed, 1200) > 0.001, qPrintable(QString::number(powerAt(mixed, 1200))));

        awaitTask(capture.stop());
    }

    void chosenDeviceGoesAndComesBack() {
        // These arguments are loaded twice below; "Headset" is the label the source list shows for
        // this sink.
        const QStringList headsetSink{QStringLiteral("module-null-sink"),
                                      QStringLiteral("sink_name=zaz_headset"),
                                      QStringLiteral("sink_properties=device.description=Headset")};
        QString index;
        QVERIFY(m_pulse->pactl(QStringList{QStringLiteral("load-module")} + headsetSink, &index));
        // The player routes its tone to the headset sink only.
        const QStringList onHeadset{QStringLiteral("--device=zaz_headset")};

        AudioCapture capture;
        capture.watchSources();
        // Row 0 is the default output; the test waits for the new sink to be listed.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(*capture.sources(), QStringLiteral("Headset")) > 0, 5000);
        capture.sources()->choose(rowOf(*capture.sources(), QStringLiteral("Headset")));
        WhisperTranscriber transcriber(m_client.get());
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        awaitTask(capture.start());
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to Headset"));

        // Only the headset is heard, not the default output playing beside it.
        std::unique_ptr<QProcess> other(m_pulse->startPlaying(m_pulse->makeTone(1200, 0.2, 3.0)));
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(m_pulse->makeTone(440, 0.2, 1.0), onHeadset));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 10000);
        const std::vector<float> heard =
            samplesOf(wavOf(m_server->requests(QStringLiteral("/transcribe")).at(0)));
        QVERIFY2(powerAt(heard, 440) > 0.001, qPrintable(QString::number(powerAt(heard, 440))));
        QVERIFY2(powerAt(heard, 440) > 100 * powerAt(heard, 1200),
                 qPrintable(QString::number(powerAt(heard, 1200))));
        // The default-sink tone is allowed to finish before the headset is unloaded.
        while (other->state() != QProcess::NotRunning)
            QTest::qWait(20);

        // Unplugged: the default output until it is back.
        QVERIFY(m_pulse->pactl({QStringLiteral("unload-module"), index.trimmed()}));
        QTRY_COMPARE_WITH_TIMEOUT(
            capture.statusMessage(),
            QStringLiteral("⚠️ Headset disconnected - listening to the default output"), 5000);
        QCOMPARE(capture.sources()->currentLabel(), QStringLiteral("Headset (not connected)"));
        QVERIFY(capture.isFallingBack());
        QVERIFY(capture.isDelivering());
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);

        // Plugged in again (under a new index): back to it.
        QVERIFY(m_pulse->pactl(QStringList{QStringLiteral("load-module")} + headsetSink, &index));
        QTRY_COMPARE_WITH_TIMEOUT(capture.statusMessage(), QStringLiteral("✅ Listening to Headset"), 5000);
        QCOMPARE(capture.sources()->currentLabel(), QStringLiteral("Headset"));
        QVERIFY(!capture.isFallingBack());
        player.reset(m_pulse->startPlaying(m_pulse->makeTone(440, 0.3, 0.5), onHeadset));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);
        while (player->state() != QProcess::NotRunning)
            QTest::qWait(20);

        awaitTask(capture.stop());
        QVERIFY(m_pulse->pactl({QStringLiteral("unload-module"), index.trimmed()}));
    }

    void sourcesFollowStreamsAndDevices() {
        AudioCapture capture;
        capture.watchSources();
        AudioSourceModel& sources = *capture.sources();
        // Returns the kind string of each row in order, so the whole list can be compared at once.
        const auto kinds = [&sources] {
            QStringList kinds;
            for (int row = 0; row < sources.rowCount(); ++row)
                kinds.append(sources.data(sources.index(row), AudioSourceModel::KindRole).toString());
            return kinds;
        };
        // Before any stream plays, the list holds the default entry and the fixture's one sink.
        QTRY_COMPARE_WITH_TIMEOUT(kinds(), (QStringList{QStringLiteral("default"), QStringLiteral("device")}),
                                  5000);

        std::unique_ptr<QProcess> player(m_pulse->startPlaying(m_pulse->makeTone(440, 0.2, 30.0),
                                                               {QStringLiteral("--client-name=Alpha")}));
        // The application row comes after the default and device rows.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(sources, QStringLiteral("Alpha")), 2, 5000);
        QCOMPARE(sources.data(sources.index(2), AudioSourceModel::KindRole).toString(),
                 QStringLiteral("application"));
        sources.choose(2);
        player->kill();
        player->waitForFinished();
        // The chosen application stays listed while it plays nothing.
        QTRY_COMPARE_WITH_TIMEOUT(sources.currentLabel(), QStringLiteral("Alpha (not playing)"), 5000);
        // The chosen row keeps its index while its application plays nothing.
        QCOMPARE(sources.currentIndex(), 2);

        QString index;
        QVERIFY(m_pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                QStringLiteral("sink_name=zaz_dock"),
                                QStringLiteral("sink_properties=device.description=Dock")},
                               &index));
        // A new device takes row 2, ahead of the application, so devices are listed before
        // applications.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(sources, QStringLiteral("Dock")), 2, 5000);
        QVERIFY(m_pulse->pactl({QStringLiteral("unload-module"), index.trimmed()}));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(sources, QStringLiteral("Dock")), -1, 5000);

        // The sound server restarts: the list is read again once it is back.
        player.reset(
            m_pulse->startPlaying(m_pulse->makeTone(440, 0.2, 30.0), {QStringLiteral("--client-name=Beta")}));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(sources, QStringLiteral("Beta")) > 0, 5000);
        // The player loses its server and exits, and waitForFinished waits for that.
        m_pulse->crash();
        player->waitForFinished();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        // Allows up to 15 s for the reconnect and the re-read. After it Beta is gone, and three
        // rows remain: default, device and one application row that is not Beta's.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(sources, QStringLiteral("Beta")), -1, 15000);
        QCOMPARE(kinds(), (QStringList{QStringLiteral("default"), QStringLiteral("device"),
                                       QStringLiteral("application")}));
    }
};

// The .moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp, which QTest needs in order to find the private slots.
ZAZ_TEST_MAIN(TestAudioCapture)
#include "TestAudioCapture.moc"
