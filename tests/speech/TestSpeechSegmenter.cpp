/*
 * Checks SpeechSegmenter against a ManualClock, so every pause length is set exactly by the test
 * and not by real time. The RMS rows pin the loudness measure. The scripted segmentation rows feed
 * token streams and compare each finished utterance with the loud samples that were fed. The
 * remaining slots check the exact log lines, forceFinalize and clearBuffer, and the number
 * formatting used in those lines. Each slot builds its own clock and segmenter, so no state
 * carries over between them.
 */
#include "speech/SpeechSegmenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

constexpr int kBufferSize = 480; // 10 ms at 48 kHz

// Alternating signs so that the RMS of the buffer is exactly |value|.
std::vector<float> buffer(float value, int size = kBufferSize) {
    std::vector<float> samples(static_cast<size_t>(size));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 2) ? -value : value;
    return samples;
}

} // namespace

class TestSpeechSegmenter : public QObject {
    Q_OBJECT

private slots:
    void rms_data() {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<float>("expected");
        QTest::newRow("silence") << QList<float>{0, 0, 0, 0} << 0.0f;
        QTest::newRow("constant 0.05") << QList<float>{0.05f, 0.05f} << 0.05f;
        QTest::newRow("alternating 0.04") << QList<float>{0.04f, -0.04f} << 0.04f;
        // RMS is the root of the mean of the squares: sqrt((0.09 + 0.16) / 2) = sqrt(0.125) ≈
        // 0.354, not the mean 0.35.
        QTest::newRow("3-4 pair") << QList<float>{0.3f, 0.4f} << std::sqrt((0.09f + 0.16f) / 2.0f);
    }

    void rms() {
        QFETCH(QList<float>, samples);
        QFETCH(float, expected);
        // QCOMPARE on floats allows a small relative tolerance, so the computed root need not
        // match bit for bit.
        QCOMPARE(
            SpeechSegmenter::calculateRMS(std::span<const float>(samples.data(), size_t(samples.size()))),
            expected);
    }

    // An empty span gives NaN rather than 0; the rows "NaN is quiet" and "empty buffer is quiet"
    // expect such a level to count as quiet.
    void rmsOfNothingIsNaN() { QVERIFY(std::isnan(SpeechSegmenter::calculateRMS({}))); }

    // Tokens: L/M loud (0.1/0.2), Q quiet (0.01), T exactly the threshold, U just above it,
    // N NaN, E an empty buffer; each followed by the milliseconds the clock moves first, and
    // optionally by ~ and how many milliseconds before now the buffer was captured.
    void segmentation_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("utterances"); // loud buffers per finished utterance

        // No buffer rises above the threshold, so no pause ever starts and nothing is returned,
        // however much time passes.
        QTest::newRow("quiet only") << "Q0 Q100 Q1000 Q1000 Q5000" << QList<int>{};
        QTest::newRow("single loud buffer") << "L0 Q0 Q1000" << QList<int>{1};
        // Loud at 0 and 10 ms, pause starts at 20, still only 900 ms old at 920, loud again at
        // 930; a new pause starts at 940 and ends at 1940, giving one utterance of three loud
        // buffers.
        QTest::newRow("pause of 0.9 s resumes") << "L0 M10 Q10 Q500 Q400 L10 Q10 Q1000" << QList<int>{3};
        // The pause starts with the quiet buffer at t = 0 and ends at exactly 999 + 1 = 1000 ms,
        // so the one-second limit is inclusive.
        QTest::newRow("exactly 1.0 s ends") << "L0 Q0 Q999 Q1" << QList<int>{1};
        QTest::newRow("0.999 s keeps waiting") << "L0 Q0 Q999" << QList<int>{};
        // The clock has already moved 5 s when the first quiet buffer arrives, but the pause is
        // timed from that buffer, not from the last loud one.
        QTest::newRow("first quiet only starts the pause") << "L0 Q5000" << QList<int>{};
        QTest::newRow("later quiet ends it") << "L0 Q5000 Q1000" << QList<int>{1};
        // Quiet at 0, 100, 300, 600, 900 and 1000 ms: the pause is timed from the first of them,
        // so only the buffer at 1000 ends it.
        QTest::newRow("all quiet in between") << "L0 Q0 Q100 Q200 Q300 Q300 Q100" << QList<int>{1};
        QTest::newRow("two utterances") << "L0 Q0 Q1000 L0 M0 Q0 Q1000" << QList<int>{1, 2};
        // T has an RMS of exactly 0.04 and is not speech, while U at 0.0401 is; speech needs a
        // level strictly above the threshold.
        QTest::newRow("threshold is quiet") << "T0 Q0 Q1000" << QList<int>{};
        QTest::newRow("just above is speech") << "U0 Q0 Q1000" << QList<int>{1};
        QTest::newRow("NaN is quiet") << "L0 N0 N1000" << QList<int>{1};
        QTest::newRow("empty buffer is quiet") << "L0 E0 E1000" << QList<int>{1};
        // The first utterance ends at 1500 ms. A further 3 s of quiet ends nothing, and the next
        // loud buffer starts a separate one-buffer utterance.
        QTest::newRow("speech after a long pause starts anew")
            << "L0 Q0 Q1500 Q3000 M0 Q0 Q2000" << QList<int>{1, 1};
        // Buffers held back by a busy moment: the pause is as long as the audio had it.
        QTest::newRow("held-back quiet does not stretch the pause")
            << "L0 Q0 Q1200~1000 L0~900 Q0 Q1000" << QList<int>{2};
        // Captured at 1500 − 400 = 1100 ms, this buffer is 1100 ms into the pause and so ends it.
        QTest::newRow("held-back quiet still ends a full pause") << "L0 Q0 Q1500~400" << QList<int>{1};
    }

    void segmentation() {
        QFETCH(QString, script);
        QFETCH(QList<int>, utterances);

        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        QList<int> finished;
        // Expected content of the running utterance: only the loud buffers, because quiet buffers
        // are never part of what the segmenter returns.
        std::vector<float> loudSinceLast;
        int loudCount = 0;
        // Level of the next L/M buffer; it grows by 0.01 each time, so the order of samples in an
        // utterance can be checked.
        float next = 0.1f;

        for (const QString& token : script.split(QLatin1Char(' '))) {
            // Drops the letter and splits "1200~1000" into the clock step and the lateness.
            const QStringList times = token.mid(1).split(QLatin1Char('~'));
            // The clock moves before the buffer is added, so the buffer is stamped with the new
            // time.
            clock.advance(std::chrono::milliseconds(times.first().toInt()));
            const std::chrono::milliseconds late(times.size() > 1 ? times.last().toInt() : 0);
            std::vector<float> samples;
            bool loud = false;
            switch (token.at(0).toLatin1()) {
            case 'L':
            case 'M':
                // Every loud buffer differs, so the utterance's content can be checked in order.
                samples = buffer(next);
                next += 0.01f;
                loud = true;
                break;
            case 'Q':
                samples = buffer(0.01f);
                break;
            case 'T':
                // Only two samples, but their RMS is still exactly 0.04.
                samples = {0.04f, -0.04f};
                break;
            case 'U':
                samples = {0.0401f, -0.0401f};
                loud = true;
                break;
            case 'N':
                samples = buffer(std::numeric_limits<float>::quiet_NaN());
                break;
            // No samples at all; the RMS of the empty buffer is NaN.
            case 'E':
                break;
            }
            // T, Q, N and E are left out of the expected content.
            if (loud) {
                loudSinceLast.insert(loudSinceLast.end(), samples.begin(), samples.end());
                ++loudCount;
            }
            if (auto utterance = segmenter.addSamples(samples, late)) {
                QCOMPARE(*utterance, loudSinceLast);
                finished.append(loudCount);
                loudSinceLast.clear();
                loudCount = 0;
                // After an utterance is returned, the segmenter is back to idle with nothing
                // buffered.
                QVERIFY(!segmenter.isSpeaking());
                QVERIFY(!segmenter.isPausing());
                QCOMPARE(segmenter.bufferedSamples(), 0);
            }
        }
        QCOMPARE(finished, utterances);
    }

    void logLines() {
        zaz::test::LogCapture log;
        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        const std::vector<float> loud{0.05f, -0.05f};
        // A two-sample buffer at RMS 0.05 starts speech; the logged level is formatted with
        // floatText as a float.
        segmenter.addSamples(loud);
        segmenter.addSamples(buffer(0.3f)); // already speaking: no second line
        // The first quiet buffer logs the silence line; it is not a second "Speech started".
        segmenter.addSamples(buffer(0.0f));
        clock.advance(1s);
        QVERIFY(segmenter.addSamples(buffer(0.0f)).has_value());
        // "after 0s" because the utterance is 2 + 480 samples, far below 48000 per second.
        QCOMPARE(log.lines(),
                 (QStringList{QStringLiteral("🎤 Speech started (RMS: 0.05)"),
                              QStringLiteral("🤫 Silence detected, waiting 1.0s..."),
                              QStringLiteral("✅ Speech ended after 0s, sending to Whisper...")}));
    }

    void quietBeforeSpeechLogsNothing() {
        zaz::test::LogCapture log;
        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        const std::vector<float> threshold{0.04f, -0.04f};
        // Every third buffer is exactly at the threshold, the others are 0.0 or 0.03, so all 300
        // of them stay quiet.
        for (int i = 0; i < 300; ++i) {
            clock.advance(10ms);
            QVERIFY(!segmenter.addSamples(i % 3 == 0 ? threshold : buffer(i % 2 ? 0.0f : 0.03f)).has_value());
        }
        QVERIFY(log.lines().isEmpty());
    }

    void endLineCountsWholeSeconds() {
        zaz::test::LogCapture log;
        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        // 48000 × 2 + 47999 samples, one short of three seconds at 48 kHz, are logged as 2s: the
        // whole seconds are truncated, not rounded.
        segmenter.addSamples(buffer(0.2f, 48000 * 2 + 47999));
        segmenter.addSamples(buffer(0.0f));
        clock.advance(1s);
        const auto utterance = segmenter.addSamples(buffer(0.0f));
        QVERIFY(utterance.has_value());
        QCOMPARE(utterance->size(), size_t(48000 * 2 + 47999));
        QVERIFY(log.contains(QStringLiteral("✅ Speech ended after 2s, sending to Whisper...")));
    }

    void forceFinalizeWithNothingBuffered() {
        zaz::test::LogCapture log;
        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        // With nothing buffered, forceFinalize returns no utterance and logs a warning instead.
        QVERIFY(!segmenter.forceFinalize().has_value());
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("⚠️ forceFinalize called but audioBuffer is empty")});
    }

    void forceFinalizeInAPause() {
        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        // 48005 samples: the force line reports 48005 / 48000 truncated, that is 1s.
        const std::vector<float> loud = buffer(0.2f, 48000 + 5);
        segmenter.addSamples(loud);
        segmenter.addSamples(buffer(0.0f));
        clock.advance(500ms);
        segmenter.addSamples(buffer(0.0f));
        QVERIFY(segmenter.isPausing());

        // The capture starts here, so only the force line is counted.
        zaz::test::LogCapture log;
        const auto utterance = segmenter.forceFinalize();
        QVERIFY(utterance.has_value());
        // The quiet buffers of the running pause are not in the forced utterance.
        QCOMPARE(*utterance, loud);
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("🔥 FORCE FINALIZE: Sending 1s of buffered audio to Whisper")});
        QVERIFY(!segmenter.isSpeaking());
        QVERIFY(!segmenter.isPausing());
        // The pause that was running is gone: more quiet ends nothing and logs nothing.
        clock.advance(2s);
        QVERIFY(!segmenter.addSamples(buffer(0.0f)).has_value());
        QCOMPARE(log.lines().size(), 1);
    }

    void clearingKeepsTheSpeakingState() {
        ManualClock clock;
        SpeechSegmenter segmenter(&clock);
        segmenter.addSamples(buffer(0.2f));
        // clearBuffer drops the samples but keeps the speaking state.
        segmenter.clearBuffer();
        QVERIFY(segmenter.isSpeaking());
        QCOMPARE(segmenter.bufferedSamples(), 0);
        // With an empty buffer, forceFinalize returns nothing even while speaking.
        QVERIFY(!segmenter.forceFinalize().has_value());
        // The utterance still ends by silence, empty.
        segmenter.addSamples(buffer(0.0f));
        clock.advance(1s);
        const auto utterance = segmenter.addSamples(buffer(0.0f));
        QVERIFY(utterance.has_value());
        // Ending by silence returns an empty utterance, not nothing, unlike forceFinalize.
        QVERIFY(utterance->empty());
    }

    void floatText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1.0 double") << 1.0 << false << "1.0";
        // double(0.05f) is 0.0500000007…; with single set, the shortest text that reads back as
        // the same float is used, so "0.05".
        QTest::newRow("0.05 float") << double(0.05f) << true << "0.05";
        QTest::newRow("0.0401 float") << double(0.0401f) << true << "0.0401";
        // A float keeps about nine significant digits, so the value rounds to 0.12345679.
        QTest::newRow("0.123456789 float") << double(0.123456789f) << true << "0.12345679";
        // A whole number still gets ".0".
        QTest::newRow("1 float") << 1.0 << true << "1.0";
    }

    void floatText() {
        QFETCH(double, value);
        QFETCH(bool, single);
        QFETCH(QString, expected);
        QCOMPARE(SpeechSegmenter::floatText(value, single), expected);
    }
};

ZAZ_TEST_MAIN(TestSpeechSegmenter)
#include "TestSpeechSegmenter.moc"
