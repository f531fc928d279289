/*
 * Runs WhisperTranscriber end to end against a ScriptedHttpServer, reached through a
 * BackendAPIClient, with a ManualClock driving both the speech pauses and its timers. Each test
 * scripts replies per path in the order the requests should get them; a path's last reply also
 * answers later requests. speak() feeds loud buffers, then ends the utterance with quiet and one
 * second of clock time. The tests then inspect the recorded requests, the decoded WAV files, the
 * completion callback and the signals. The cases cover trimming of replies, failures with a single
 * retry, the four-second error notice, streaming with its fallback to whole files, overlapping
 * requests, forceFinalize, stop and start, and splitting of overlong utterances.
 */
#include "backend/BackendAPIClient.h"
#include "speech/WhisperTranscriber.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;

namespace {

// Same alternating-sign buffer as in the segmenter tests: its RMS is |value|.
std::vector<float> buffer(float value, int size = 480) {
    std::vector<float> samples(static_cast<size_t>(size));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 2) ? -value : value;
    return samples;
}

QByteArray textReply(const QString& text) {
    // A compact {"text": …} body, as a successful /transcribe reply carries it.
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
}

// The WAV file a recorded /transcribe request carried.
QByteArray wavOf(const zaz::test::RecordedRequest& request) {
    // The request body is JSON whose audio_base64 field holds the encoded WAV.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    return QByteArray::fromBase64(body.value(QStringLiteral("audio_base64")).toString().toLatin1());
}

} // namespace

class TestWhisperTranscriber : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<BackendAPIClient> m_client;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<WhisperTranscriber> m_transcriber;
    // Every text handed to the completion callback, in arrival order.
    QStringList m_completed;

    // One utterance of `loudBuffers` buffers, ended by a full second of quiet.
    void speak(int loudBuffers, float level = 0.2f, int size = 480) {
        for (int i = 0; i < loudBuffers; ++i)
            m_transcriber->addAudioSamples(buffer(level, size));
        // The first quiet buffer starts the pause; after exactly 1 s the second ends the
        // utterance, the inclusive limit the segmenter tests pin.
        m_transcriber->addAudioSamples(buffer(0.0f));
        m_clock->advance(1s);
        m_transcriber->addAudioSamples(buffer(0.0f));
    }

    // Stream "s1": every piece answered with a partial, the end with "Hello".
    void scriptStream() {
        m_server->script(QStringLiteral("/transcribe/stream"),
                         ScriptedReply::json(200, R"({"stream_id":"s1"})"));
        m_server->script(QStringLiteral("/transcribe/stream/s1/audio"),
                         ScriptedReply::json(200, R"({"partial":"hel"})"));
        m_server->script(QStringLiteral("/transcribe/stream/s1/end"),
                         ScriptedReply::json(200, textReply(QStringLiteral("Hello"))));
    }

    bool waitForFinished(int count) {
        // The spy is made on each call, so only signals emitted after it count; each wait is given
        // up to 10 s.
        QSignalSpy finished(m_transcriber.get(), &WhisperTranscriber::transcriptionFinished);
        while (finished.size() < count)
            if (!finished.wait(10000))
                return false;
        return true;
    }

private slots:
    void init() {
        // Every test slot gets a fresh server, client, clock and transcriber.
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
        m_clock = std::make_unique<ManualClock>();
        m_transcriber = std::make_unique<WhisperTranscriber>(m_client.get(), m_clock.get());
        m_completed.clear();
        m_transcriber->setOnTranscriptionComplete([this](const QString& text) { m_completed.append(text); });
    }

    void cleanup() {
        // The transcriber goes first because it was given raw pointers to the client and the
        // clock.
        m_transcriber.reset();
        m_client.reset();
        m_server.reset();
        m_clock.reset();
    }

    void initialState() {
        QCOMPARE(m_transcriber->transcribedText(), QString());
        QVERIFY(!m_transcriber->isTranscribing());
        QVERIFY(!m_transcriber->isProcessing());
        QVERIFY(!m_transcriber->hasLastError());
        QCOMPARE(m_transcriber->lastError(), QString());
    }

    void replies_data() {
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("published");
        QTest::newRow("plain") << "Tell me about yourself."
                               << "Tell me about yourself.";
        // Published text is trimmed of surrounding whitespace, including line breaks and tabs.
        QTest::newRow("padded") << "  \n Why this company?\t\r\n"
                                << "Why this company?";
        // Text that is blank after trimming publishes nothing and logs no "Transcribed" line.
        QTest::newRow("blank") << " \n\t\r\n "
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void replies() {
        QFETCH(QString, serverText);
        QFETCH(QString, published);
        m_server->script(QStringLiteral("/transcribe"), ScriptedReply::json(200, textReply(serverText)));
        zaz::test::LogCapture log;
        QSignalSpy processing(m_transcriber.get(), &WhisperTranscriber::isProcessingChanged);

        m_transcriber->startTranscribing();
        speak(3);
        // The request has been sent but not yet answered when the utterance ends.
        QVERIFY(m_transcriber->isProcessing());
        QVERIFY(waitForFinished(1));
        QVERIFY(!m_transcriber->isProcessing());
        // isProcessingChanged fires once on and once off.
        QCOMPARE(processing.size(), 2);

        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        const auto request = m_server->requests(QStringLiteral("/transcribe")).first();
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("language")).toString(),
                 QStringLiteral("en"));
        const QByteArray wav = wavOf(request);
        // 44 header bytes plus 3 buffers × 480 samples × 2 bytes: the quiet buffers that ended the
        // utterance are not in the file.
        QCOMPARE(wav.size(), 44 + 3 * 480 * 2);
        QCOMPARE(wav.mid(44, 4), QByteArray::fromHex("991967e6"));

        if (published.isEmpty()) {
            QVERIFY(m_completed.isEmpty());
            QCOMPARE(m_transcriber->transcribedText(), QString());
            QVERIFY(!log.anyContains(QStringLiteral("📝 Transcribed:")));
        } else {
            QCOMPARE(m_completed, QStringList{published});
            QCOMPARE(m_transcriber->transcribedText(), published);
            QVERIFY(log.contains(QStringLiteral("📝 Transcribed: ") + published));
        }
        QVERIFY(!m_transcriber->hasLastError());
    }

    void blankReplyKeepsEarlierText() {
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("First"))));
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("  \n"))));
        m_transcriber->startTranscribing();
        speak(1);
        QVERIFY(waitForFinished(1));
        speak(1);
        QVERIFY(waitForFinished(1));
        // A blank reply neither replaces the earlier text nor reaches the callback.
        QCOMPARE(m_transcriber->transcribedText(), QStringLiteral("First"));
        QCOMPARE(m_completed, QStringList{QStringLiteral("First")});
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dropConnection");
        QTest::addColumn<bool>("retried"); // a passing failure gets one more try a second later
        // A 5xx error and a dropped connection are retried; the other failures here are not.
        QTest::newRow("server error") << 500 << QByteArray(R"({"detail":"model crashed"})") << false << true;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << false << false;
        QTest::newRow("no text field") << 200 << QByteArray(R"({"words":[]})") << false << false;
        // Even with a valid body, status 201 is treated as a failure.
        QTest::newRow("created is not success")
            << 201 << textReply(QStringLiteral("Hello")) << false << false;
        QTest::newRow("refused") << 422 << QByteArray(R"({"detail":"unusable audio"})") << false << false;
        QTest::newRow("connection dropped") << 0 << QByteArray() << true << true;
    }

    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, dropConnection);
        QFETCH(bool, retried);
        m_server->script(QStringLiteral("/transcribe"),
                         dropConnection ? ScriptedReply::close() : ScriptedReply::json(status, body));
        zaz::test::LogCapture log;
        QSignalSpy errors(m_transcriber.get(), &WhisperTranscriber::lastErrorChanged);

        QSignalSpy finished(m_transcriber.get(), &WhisperTranscriber::transcriptionFinished);
        m_transcriber->startTranscribing();
        speak(2);
        // The retry waits for kRetryDelay on the manual clock, so nothing more happens until the
        // test moves it; meanwhile no error is shown.
        if (retried) {
            QTRY_VERIFY(log.anyContains(QStringLiteral("trying once more")));
            QVERIFY(!m_transcriber->hasLastError());
            QCOMPARE(finished.size(), 0);
            m_clock->advance(WhisperTranscriber::kRetryDelay);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(log.anyContains(QStringLiteral("trying once more")), retried);
        // Every failure kind, retried or not, ends with the same notice.
        QCOMPARE(m_transcriber->lastError(), QStringLiteral("Audio lost - please repeat"));
        QVERIFY(m_transcriber->hasLastError());
        QVERIFY(log.anyContains(QStringLiteral("❌ Transcription error: ")));
        QVERIFY(m_completed.isEmpty());
        QVERIFY(!m_transcriber->isProcessing());
        QCOMPARE(m_transcriber->transcribedText(), QString());
        // (Qt's network layer itself may resend once over a dropped connection.)
        const int sent = m_server->count(QStringLiteral("/transcribe"));

        // The notice stays for four seconds, then clears itself; the audio is not tried again.
        m_clock->advance(3999ms);
        QVERIFY(m_transcriber->hasLastError());
        m_clock->advance(1ms);
        QVERIFY(!m_transcriber->hasLastError());
        // One signal when the notice is set and one when it clears.
        QCOMPARE(errors.size(), 2);
        // Leaves time for any stray further request to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), sent);
    }

    void successClearsTheNoticeAtOnce() {
        // The first utterance gets the 422 and the second the 200.
        m_server->script(QStringLiteral("/transcribe"), ScriptedReply::json(422, R"({"detail":"unusable"})"));
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("Again"))));
        QSignalSpy errors(m_transcriber.get(), &WhisperTranscriber::lastErrorChanged);
        m_transcriber->startTranscribing();
        speak(1);
        QVERIFY(waitForFinished(1));
        QVERIFY(m_transcriber->hasLastError());

        // With speak's own second, the success comes 3 s after the failure, before its 4 s expiry,
        // so the notice is cleared by the success.
        m_clock->advance(2s);
        speak(1);
        QVERIFY(waitForFinished(1));
        QVERIFY(!m_transcriber->hasLastError());
        QCOMPARE(errors.size(), 2);
        // The pending expiry finds nothing left to clear.
        m_clock->advance(5s);
        // No third change: the expiry of the first notice does nothing.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(m_completed, QStringList{QStringLiteral("Again")});
    }

    void laterFailureKeepsItsOwnFourSeconds() {
        m_server->script(QStringLiteral("/transcribe"), ScriptedReply::json(422, R"({"detail":"unusable"})"));
        m_transcriber->startTranscribing();
        speak(1);
        QVERIFY(waitForFinished(1));
        // With speak's own second, the second failure comes 3 s after the first.
        m_clock->advance(2s); // 3 s after the first failure once the next utterance has ended
        speak(1);
        QVERIFY(waitForFinished(1));
        QVERIFY(m_transcriber->hasLastError());
        m_clock->advance(1s); // the first notice's time is up, the second's is not
        QVERIFY(m_transcriber->hasLastError());
        // Now 4 s after the second failure, its own expiry clears the notice.
        m_clock->advance(3s);
        QVERIFY(!m_transcriber->hasLastError());
    }

    // A passing failure costs a second, not the utterance.
    void transientFailureIsRetriedOnce() {
        m_server->script(QStringLiteral("/transcribe"), ScriptedReply::json(503, R"({"detail":"busy"})"));
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("Hello"))));
        zaz::test::LogCapture log;
        m_transcriber->startTranscribing();
        speak(2);
        QTRY_VERIFY(log.anyContains(QStringLiteral("trying once more")));
        // Only one request so far: the retry waits for the clock.
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        m_clock->advance(WhisperTranscriber::kRetryDelay);
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, QStringList{QStringLiteral("Hello")});
        QVERIFY(!m_transcriber->hasLastError());
        // Both tries carried the same utterance.
        const auto sent = m_server->requests(QStringLiteral("/transcribe"));
        QCOMPARE(sent.size(), 2);
        // The retry resends the identical WAV.
        QCOMPARE(wavOf(sent.at(1)), wavOf(sent.at(0)));
    }

    // A service without the streaming route (older than it) gets whole files, and is not asked
    // to stream again.
    void missingStreamRouteMeansWholeFiles_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        // A 405 counts as a missing route just as a 404 does.
        QTest::newRow("405") << 405;
    }

    void missingStreamRouteMeansWholeFiles() {
        QFETCH(int, status);
        m_server->script(QStringLiteral("/transcribe/stream"),
                         ScriptedReply::json(status, R"({"detail":"no"})"));
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("Hello"))));
        m_transcriber->startTranscribing();
        speak(2);
        QVERIFY(waitForFinished(1));
        speak(2);
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, (QStringList{QStringLiteral("Hello"), QStringLiteral("Hello")}));
        // The stream route is asked only once over both utterances.
        QCOMPARE(m_server->count(QStringLiteral("/transcribe/stream")), 1);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 2);
        QVERIFY(!m_transcriber->isStreaming());
        QVERIFY(!m_transcriber->hasLastError());
    }

    // A pause as long as the service's closing silence puts that silence into the stream, once
    // however long the pause lasts, so it is decoded while the speaker is quiet; a shorter pause
    // adds nothing. The pause that ends the utterance does the same.
    void pauseSendsTheSettlingSilenceOnce_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("silenceInside");
        QTest::newRow("short pause") << 200 << false;
        QTest::newRow("long pause") << 600 << true;
    }

    void pauseSendsTheSettlingSilenceOnce() {
        QFETCH(int, pauseMs);
        QFETCH(bool, silenceInside);
        scriptStream();
        m_transcriber->startTranscribing();
        const auto quietFor = [this](std::chrono::milliseconds length) {
            // Sends a quiet buffer every 100 ms from 0 up to and including length, so the last one
            // is captured length ms after the first.
            for (auto passed = 0ms; passed <= length; passed += 100ms) {
                m_transcriber->addAudioSamples(buffer(0.0f));
                m_clock->advance(100ms);
            }
        };
        m_transcriber->addAudioSamples(buffer(0.2f));
        m_transcriber->addAudioSamples(buffer(0.2f));
        // 200 ms stays below the 0.3 s closing silence and 600 ms exceeds it.
        quietFor(std::chrono::milliseconds(pauseMs));
        m_transcriber->addAudioSamples(buffer(0.2f));
        // The buffer at 1000 ms ends the utterance.
        quietFor(1s);
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, QStringList{QStringLiteral("Hello")});

        QByteArray sent;
        for (const auto& request : m_server->requests()) {
            if (request.path.startsWith(QLatin1String("/transcribe/stream/s1/")))
                sent += request.body;
        }
        // 48 kHz: 0.3 s is 14,400 samples.
        const QByteArray silence(14400 * 2, '\0');
        const qsizetype loud = 480 * 2;
        const qsizetype inside = silenceInside ? silence.size() : 0;
        // The quiet buffers themselves are not streamed: only three loud buffers, at most one
        // inserted silence, and the closing silence.
        QCOMPARE(sent.size(), 3 * loud + inside + silence.size());
        // Any inserted silence sits right after the two loud buffers that came before the pause.
        QCOMPARE(sent.mid(2 * loud, inside), silence.left(inside));
        // The third loud buffer follows at once and holds real audio, not a further silence block.
        QVERIFY(!sent.mid(2 * loud + inside, loud).contains(QByteArray(4, '\0')));
        QCOMPARE(sent.right(silence.size()), silence);
    }

    // Speech captured in 10 ms buffers goes to the service in pieces of at least 100 ms.
    void speechIsStreamedInPiecesOfATenthOfASecond() {
        scriptStream();
        m_transcriber->startTranscribing();
        // 60 buffers of 480 samples are 0.6 s of speech.
        for (int i = 0; i < 60; ++i) {
            m_transcriber->addAudioSamples(buffer(0.2f));
            QTest::qWait(1); // the replies come back meanwhile, as they do live
        }
        QTRY_VERIFY(m_server->count(QStringLiteral("/transcribe/stream/s1/audio")) >= 2);
        for (const auto& piece : m_server->requests(QStringLiteral("/transcribe/stream/s1/audio")))
            QVERIFY2(piece.body.size() >= 4800 * 2, qPrintable(QString::number(piece.body.size())));
        // With no loud buffers, speak only ends the utterance already running.
        speak(0);
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, QStringList{QStringLiteral("Hello")});
    }

    void severalInFlightCompleteIndependently() {
        // The first reply is held back, so the second utterance's text arrives first.
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::stream({{textReply(QStringLiteral("first")), 400}}));
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("second"))));
        m_transcriber->startTranscribing();
        speak(1);
        // Waits until the first request has reached the server before the second utterance is
        // spoken.
        QTRY_COMPARE(m_server->count(QStringLiteral("/transcribe")), 1);
        speak(2);
        QCOMPARE(m_transcriber->transcriptionsInFlight(), 2);

        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, QStringList{QStringLiteral("second")});
        // Still working on the first one.
        QVERIFY(m_transcriber->isProcessing());
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        // transcribedText holds the reply that arrived last, not that of the last utterance
        // spoken.
        QCOMPARE(m_transcriber->transcribedText(), QStringLiteral("first"));
        QVERIFY(!m_transcriber->isProcessing());
        QCOMPARE(m_transcriber->transcriptionsInFlight(), 0);
    }

    void samplesIgnoredWhileNotTranscribing() {
        zaz::test::LogCapture log;
        // Not started, so none of this audio is segmented, logged or sent.
        speak(5);
        m_clock->advance(2s);
        m_transcriber->addAudioSamples(buffer(0.0f));
        QVERIFY(!m_transcriber->isProcessing());
        QVERIFY(log.lines().isEmpty());
        QTest::qWait(50);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 0);
    }

    void startAndStop() {
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("Hi"))));
        zaz::test::LogCapture log;
        QSignalSpy transcribing(m_transcriber.get(), &WhisperTranscriber::isTranscribingChanged);
        m_transcriber->startTranscribing();
        QVERIFY(m_transcriber->isTranscribing());
        speak(1);
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_transcriber->transcribedText(), QStringLiteral("Hi"));

        m_transcriber->stopTranscribing();
        QVERIFY(!m_transcriber->isTranscribing());
        // Stopping keeps the last text; starting again clears it.
        QCOMPARE(m_transcriber->transcribedText(), QStringLiteral("Hi"));
        m_transcriber->startTranscribing();
        QCOMPARE(m_transcriber->transcribedText(), QString());
        // Start, stop and start again: three changes.
        QCOMPARE(transcribing.size(), 3);
        QVERIFY(log.contains(QStringLiteral("📝 Started transcription")));
        QVERIFY(log.contains(QStringLiteral("📝 Stopped transcription")));
    }

    void forceFinalizeInAPauseSendsAtOnce() {
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("Now"))));
        zaz::test::LogCapture log;
        m_transcriber->startTranscribing();
        // 960 loud samples: the force line reports 960 / 48000 truncated, that is 0s.
        m_transcriber->addAudioSamples(buffer(0.3f, 960));
        m_transcriber->addAudioSamples(buffer(0.0f));
        m_clock->advance(300ms);
        m_transcriber->forceFinalize();
        QVERIFY(m_transcriber->isProcessing());
        QVERIFY(log.contains(QStringLiteral("🔥 FORCE FINALIZE: Sending 0s of buffered audio to Whisper")));
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, QStringList{QStringLiteral("Now")});
        // Only the loud samples are sent; the quiet buffer of the pause is left out.
        QCOMPARE(wavOf(m_server->requests(QStringLiteral("/transcribe")).first()).size(), 44 + 960 * 2);
    }

    void forceFinalizeAfterStopOnlyWarns() {
        zaz::test::LogCapture log;
        m_transcriber->startTranscribing();
        m_transcriber->addAudioSamples(buffer(0.3f));
        // Stopping drops the buffered samples, so the following forceFinalize finds nothing to
        // send.
        m_transcriber->stopTranscribing();
        m_transcriber->forceFinalize();
        QVERIFY(log.contains(QStringLiteral("⚠️ forceFinalize called but audioBuffer is empty")));
        QVERIFY(!m_transcriber->isProcessing());
        QTest::qWait(50);
        QCOMPARE(m_server->count(QStringLiteral("/transcribe")), 0);
    }

    void handedOffTranscriptionCompletesAfterStop() {
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::stream({{textReply(QStringLiteral("Late")), 200}}));
        m_transcriber->startTranscribing();
        speak(1);
        m_transcriber->stopTranscribing();
        QVERIFY(waitForFinished(1));
        QCOMPARE(m_completed, QStringList{QStringLiteral("Late")});
    }

    void overlongUtteranceIsSentInPieces() {
        m_server->script(QStringLiteral("/transcribe"),
                         ScriptedReply::json(200, textReply(QStringLiteral("part"))));
        // At most 1000 samples per file.
        m_transcriber->setMaxSamplesPerFile(1000);
        m_transcriber->startTranscribing();
        speak(1, 0.2f, 2500);
        QVERIFY(waitForFinished(3));
        QList<qsizetype> sizes;
        for (const auto& request : m_server->requests(QStringLiteral("/transcribe")))
            sizes.append(wavOf(request).size());
        // 2500 samples split into 1000, 1000 and 500, at two bytes each after the 44-byte header.
        QCOMPARE(sizes, (QList<qsizetype>{44 + 2000, 44 + 2000, 44 + 1000}));
        // Each piece is answered on its own, so the callback runs three times.
        QCOMPARE(m_completed.size(), 3);
        QVERIFY(!m_transcriber->isProcessing());
    }
};

ZAZ_TEST_MAIN(TestWhisperTranscriber)
#include "TestWhisperTranscriber.moc"
