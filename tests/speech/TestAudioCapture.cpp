#include "backend/BackendAPIClient.h"
#include "speech/AudioCapture.h"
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

AudioSampleBuffer floatBuffer(const std::vector<float>& frames, int channels = 1) {
    AudioSampleBuffer buffer;
    buffer.channels = channels;
    buffer.bytes =
        QByteArray(reinterpret_cast<const char*>(frames.data()), qsizetype(frames.size() * sizeof(float)));
    return buffer;
}

std::vector<float> samplesOf(const QByteArray& wav) {
    std::vector<float> samples;
    for (qsizetype at = 44; at + 1 < wav.size(); at += 2) {
        qint16 v;
        std::memcpy(&v, wav.constData() + at, 2);
        samples.push_back(float(v) / 32767.0f);
    }
    return samples;
}

QByteArray wavOf(const zaz::test::RecordedRequest& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    return QByteArray::fromBase64(body.value(QStringLiteral("audio_base64")).toString().toLatin1());
}

// Collects every value statusMessage takes.
QStringList* recordStatuses(AudioCapture& capture) {
    auto* statuses = new QStringList;
    QObject::connect(&capture, &AudioCapture::statusMessageChanged, &capture,
                     [&capture, statuses] { statuses->append(capture.statusMessage()); });
    QObject::connect(&capture, &QObject::destroyed, [statuses] { delete statuses; });
    return statuses;
}

const QStringList kStartTexts{
    QStringLiteral("Starting..."),        QStringLiteral("Permission OK"),
    QStringLiteral("Getting display..."), QStringLiteral("Creating stream..."),
    QStringLiteral("Starting stream..."), QStringLiteral("✅ Listening to audio!"),
};

} // namespace

class TestAudioCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<PulseAudioFixture> m_pulse;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<BackendAPIClient> m_client;

    // Levels seen while a sound file plays.
    QList<float> levelsWhilePlaying(AudioCapture& capture, const QString& file) {
        QList<float> levels;
        auto connection = connect(&capture, &AudioCapture::audioLevelChanged, this,
                                  [&] { levels.append(capture.audioLevel()); });
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(file));
        while (player->state() != QProcess::NotRunning)
            QTest::qWait(20);
        QTest::qWait(100);
        disconnect(connection);
        return levels;
    }

private slots:
    void initTestCase() {
        m_pulse = std::make_unique<PulseAudioFixture>();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
    }

    void init() {
        if (!m_pulse->isRunning())
            QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        qputenv("PULSE_SERVER", m_pulse->serverAddress().toUtf8());
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, R"({"text":"Tell me about a hard problem you solved."})"));
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
    }

    void cleanup() {
        m_client.reset();
        m_server.reset();
    }

    void cleanupTestCase() { m_pulse.reset(); }

    // ---- buffers, without a sound server --------------------------------------------------

    void level_data() {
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
        AudioCapture capture;
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, 0.3f)));
        QCOMPARE(capture.audioLevel(), 1.0f);
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, 0.0f)));
        QCOMPARE(capture.audioLevel(), 0.0f);
    }

    void unusableBuffersAreDropped_data() {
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
        capture.processAudioBuffer(floatBuffer(std::vector<float>(960, 0.05f)));
        AudioSampleBuffer buffer;
        buffer.channels = channels;
        buffer.bytes = bytes;
        QVERIFY(!AudioCapture::convertToPCMBuffer(buffer).has_value());
        capture.processAudioBuffer(buffer);
        QCOMPARE(capture.audioLevel(), 0.5f); // untouched
    }

    void conversion() {
        // Stereo: only channel 0 is read; a trailing partial frame is ignored.
        AudioSampleBuffer stereo = floatBuffer({0.5f, -1.0f, 0.25f, -1.0f}, 2);
        stereo.bytes.append("\x01\x02\x03", 3);
        QCOMPARE(*AudioCapture::convertToPCMBuffer(stereo), (std::vector<float>{0.5f, 0.25f}));

        AudioSampleBuffer pcm;
        pcm.format = AudioSampleBuffer::SampleFormat::Int16;
        const qint16 values[] = {16384, -32768, 0};
        pcm.bytes = QByteArray(reinterpret_cast<const char*>(values), sizeof values);
        QCOMPARE(*AudioCapture::convertToPCMBuffer(pcm), (std::vector<float>{0.5f, -1.0f, 0.0f}));
    }

    void nonAudioOutputIsIgnored() {
        int calls = 0;
        AudioStreamOutput output([&](const AudioSampleBuffer&) { ++calls; });
        const AudioSampleBuffer buffer = floatBuffer({0.1f});
        output.didOutputSampleBuffer(buffer, StreamOutputType::Screen);
        output.didOutputSampleBuffer(buffer, StreamOutputType::Microphone);
        QCOMPARE(calls, 0);
        output.didOutputSampleBuffer(buffer, StreamOutputType::Audio);
        QCOMPARE(calls, 1);
    }

    void samplesGoToTheTranscriber() {
        zaz::test::LogCapture log;
        AudioCapture capture;
        WhisperTranscriber transcriber(m_client.get());
        capture.processAudioBuffer(floatBuffer(std::vector<float>(4800, 0.2f))); // no transcriber: level only
        QCOMPARE(capture.audioLevel(), 1.0f);
        capture.setTranscriber(&transcriber);
        transcriber.startTranscribing();
        for (int i = 0; i < 11; ++i)
            capture.processAudioBuffer(floatBuffer(std::vector<float>(4800, 0.2f)));
        transcriber.forceFinalize();
        QVERIFY(log.contains(QStringLiteral("🔥 FORCE FINALIZE: Sending 1s of buffered audio to Whisper")));
        QTRY_COMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        QCOMPARE(wavOf(m_server->requests(QStringLiteral("/transcribe")).first()).size(), 44 + 11 * 4800 * 2);
    }

    void stopWithoutStart() {
        zaz::test::LogCapture log;
        AudioCapture capture;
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

        awaitTask(capture.checkPermission());
        QVERIFY(log.contains(QStringLiteral("🔐 Permission status: false")));
        awaitTask(capture.requestPermission());
        QVERIFY(log.contains(QStringLiteral("🔓 Requesting Screen Recording permission...")));
        QVERIFY(!capture.hasPermission());
    }

    void permissionWithSoundServer() {
        zaz::test::LogCapture log;
        AudioCapture capture;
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
        QCOMPARE(*statuses, kStartTexts);
        QVERIFY(capture.isCapturing());
        QVERIFY(capture.isDelivering());
        QVERIFY(capture.hasPermission());
        QVERIFY(capture.hasStream());
        QVERIFY(log.contains(QStringLiteral("✅ Display found")));
        QVERIFY(log.contains(QStringLiteral("✅ Audio capture started successfully")));
        QVERIFY(log.anyContains(QStringLiteral("📝 Recording ") + PulseAudioFixture::kSinkName +
                                QStringLiteral(".monitor as float32 48000 Hz, 1 channel: fragments of ")));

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
        QCOMPARE(capture.audioLevel(), 0.0f);
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        // Nothing arrives after stop, even while the tone still plays.
        QSignalSpy levels(&capture, &AudioCapture::audioLevelChanged);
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
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());
        QCOMPARE(capture.statusMessage(), QStringLiteral("✅ Listening to audio!"));
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);
        awaitTask(capture.stop());
        QVERIFY(!capture.hasStream());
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
        const QList<float> levels = levelsWhilePlaying(capture, tone);
        QVERIFY(!levels.isEmpty());
        // The median buffer: the onset of the tone rings a little in the resampler.
        QList<float> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const float typical = sorted.at(sorted.size() / 2);
        QVERIFY2(std::abs(typical - 0.566f) < 0.01f, qPrintable(QString::number(typical)));

        // The monitor's quiet after the tone ends the utterance.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);
        const std::vector<float> samples =
            samplesOf(wavOf(m_server->requests(QStringLiteral("/transcribe")).first()));
        const double seconds = double(samples.size()) / 48000.0;
        QVERIFY2(seconds > 1.3 && seconds < 1.6, qPrintable(QString::number(seconds)));
        int cycles = 0;
        float peak = 0.0f;
        for (size_t i = 1; i < samples.size(); ++i) {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
                ++cycles;
            peak = std::max(peak, std::abs(samples[i]));
        }
        // At 48 000 samples a second the tone reads as 440 Hz; any other rate would shift it.
        const double hertz = cycles / seconds;
        QVERIFY2(std::abs(hertz - 440.0) < 6.0, qPrintable(QString::number(hertz)));
        QVERIFY2(std::abs(peak - 0.08f) < 0.005f, qPrintable(QString::number(peak)));

        QTRY_COMPARE(texts, QStringList{QStringLiteral("Tell me about a hard problem you solved.")});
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

        const QString speech = m_pulse->makeSpeech(
            QStringLiteral("Tell me about a hard problem you solved, and how you approached it."));
        QVERIFY(!speech.isEmpty());
        // Played without blocking: a blocked main thread would make capture drop buffers.
        levelsWhilePlaying(capture, speech);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);
        QTest::qWait(1500);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("🎤 Speech started")).size(), 1);

        const double seconds =
            double(samplesOf(wavOf(m_server->requests(QStringLiteral("/transcribe")).first())).size()) /
            48000.0;
        QVERIFY2(seconds > 1.5 && seconds < 6.0, qPrintable(QString::number(seconds)));
        QCOMPARE(texts.size(), 1);
        QCOMPARE(transcriber.transcribedText(), QStringLiteral("Tell me about a hard problem you solved."));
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

        const QString tone = m_pulse->makeTone(300, 0.2, 4.0);
        std::unique_ptr<QProcess> player(m_pulse->startPlaying(tone));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);
        m_pulse->crash();

        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("❌ Stream stopped with error: ")), 5000);
        QVERIFY(capture.isCapturing());
        // Nothing is heard until the stream is back, and the status says so.
        QVERIFY(!capture.isDelivering());
        QVERIFY2(capture.statusMessage().startsWith(QStringLiteral("⚠️ Audio interrupted (")) &&
                     capture.statusMessage().endsWith(QStringLiteral("), reconnecting...")),
                 qPrintable(capture.statusMessage()));
        // With no audio coming at all, time still passes for the open utterance.
        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("✅ Speech ended after")), 4000);
        player->waitForFinished();

        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.anyContains(QStringLiteral("🔄 Reconnected to the sound server, recording ")), 15000);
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
        QVERIFY(m_pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                QStringLiteral("sink_name=zaz_headphones")},
                               &index));
        zaz::test::LogCapture log;
        AudioCapture capture;
        awaitTask(capture.start());
        QVERIFY(capture.isCapturing());

        QVERIFY(m_pulse->pactl({QStringLiteral("set-default-sink"), QStringLiteral("zaz_headphones")}));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("🔄 Now recording zaz_headphones.monitor")),
                                 5000);
        QVERIFY(log.contains(
            QStringLiteral("🔄 Default output changed to zaz_headphones, following its monitor")));
        const QList<float> levels = levelsWhilePlaying(capture, m_pulse->makeTone(440, 0.3, 0.5));
        QVERIFY(!levels.isEmpty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.9f);

        awaitTask(capture.stop());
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

        std::unique_ptr<QProcess> player(m_pulse->startPlaying(m_pulse->makeTone(300, 0.2, 4.0)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.audioLevel() > 0.9f, 5000);
        // A suspended output delivers nothing at all, not zeros.
        QVERIFY(m_pulse->pactl(
            {QStringLiteral("suspend-sink"), PulseAudioFixture::kSinkName, QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("📝 No audio from the output, passing on silence")), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("✅ Speech ended after")), 4000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(QStringLiteral("/transcribe")), 1, 5000);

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
        QTRY_VERIFY(capture.droppedBuffers() > 0);
        QTest::qWait(200);
        QVERIFY(log.anyContains(QStringLiteral("⚠️ Audio fell behind, ")));
        player->kill();
        player->waitForFinished();
        awaitTask(capture.stop());
    }
};

ZAZ_TEST_MAIN(TestAudioCapture)
#include "TestAudioCapture.moc"
