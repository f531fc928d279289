#include "server/services/WavAudio.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace zaz::server;

namespace {

PcmAudio tone(int rate, double frequency, double amplitude, double seconds) {
    PcmAudio audio;
    audio.sampleRate = rate;
    audio.samples.resize(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] =
            std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate)));
    return audio;
}

// The amplitude of `frequency` in the middle half of the audio (a single DFT bin).
double amplitudeAt(const PcmAudio& audio, double frequency) {
    const std::size_t from = audio.samples.size() / 4, to = 3 * audio.samples.size() / 4;
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / audio.sampleRate;
        re += audio.samples[i] * std::cos(phase);
        im += audio.samples[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

} // namespace

class TestWavAudio : public QObject {
    Q_OBJECT

private slots:
    // A tone the target rate can carry comes through at its frequency and level; one it cannot
    // carry is removed instead of folding back as a false tone, and upsampling adds no mirror
    // image of it.
    void resamplingKeepsWhatFitsAndDropsTheRest_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("expectedAmplitude");
        QTest::addColumn<double>("strayFrequency"); // where a fault would put energy
        QTest::newRow("48 kHz to 16 kHz, 1 kHz tone") << 48000 << 16000 << 1000.0 << 10000.0 << 7000.0;
        QTest::newRow("48 kHz to 16 kHz, 3.5 kHz tone") << 48000 << 16000 << 3500.0 << 10000.0 << 4500.0;
        QTest::newRow("44.1 kHz to 16 kHz, 2 kHz tone") << 44100 << 16000 << 2000.0 << 10000.0 << 6000.0;
        QTest::newRow("48 kHz to 16 kHz, 10 kHz tone folds to 6 kHz")
            << 48000 << 16000 << 10000.0 << 0.0 << 6000.0;
        QTest::newRow("48 kHz to 16 kHz, 12 kHz tone folds to 4 kHz")
            << 48000 << 16000 << 12000.0 << 0.0 << 4000.0;
        QTest::newRow("8 kHz to 16 kHz, 1 kHz tone mirrors at 7 kHz")
            << 8000 << 16000 << 1000.0 << 10000.0 << 7000.0;
        QTest::newRow("192 kHz to 16 kHz, 60 kHz tone folds to 4 kHz")
            << 192000 << 16000 << 60000.0 << 0.0 << 4000.0;
    }
    void resamplingKeepsWhatFitsAndDropsTheRest() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(double, frequency);
        QFETCH(double, expectedAmplitude);
        QFETCH(double, strayFrequency);
        const PcmAudio in = tone(from, frequency, 10000, 1.0);
        const PcmAudio out = wav::resample(in, to);
        QCOMPARE(out.sampleRate, to);
        QVERIFY2(std::abs(double(out.samples.size()) - to) <= 2,
                 qPrintable(QString::number(out.samples.size())));
        if (expectedAmplitude > 0) {
            const double kept = amplitudeAt(out, frequency);
            QVERIFY2(std::abs(kept - expectedAmplitude) < 0.02 * expectedAmplitude,
                     qPrintable(QString::number(kept)));
        }
        const double stray = amplitudeAt(out, strayFrequency);
        QVERIFY2(stray < 30, qPrintable(QStringLiteral("%1 at %2 Hz").arg(stray).arg(strayFrequency)));
    }

    void resamplingKeepsSilenceSilentAndSameRateUntouched() {
        const PcmAudio silence{48000, std::vector<std::int16_t>(4800, 0)};
        const PcmAudio quiet = wav::resample(silence, 16000);
        QCOMPARE(quiet.samples.size(), std::size_t(1600));
        QVERIFY(
            std::all_of(quiet.samples.begin(), quiet.samples.end(), [](std::int16_t s) { return s == 0; }));
        const PcmAudio same = wav::resample(tone(16000, 440, 1000, 0.1), 16000);
        QCOMPARE(same.samples, tone(16000, 440, 1000, 0.1).samples);
        std::vector<std::int16_t> padded(10, 7);
        QVERIFY(wav::resampleInto(silence, 16000, padded));
        QCOMPARE(padded.size(), std::size_t(1610));
        QCOMPARE(padded[9], std::int16_t(7));
    }

    void longAudioIsCutInItsPauses_data() {
        QTest::addColumn<int>("pauseAt"); // where the one quiet stretch of the sound starts, in samples
        QTest::addColumn<int>("cutFrom"); // where the first cut may fall
        QTest::addColumn<int>("cutTo");
        // 1000-sample pieces, pauses of 100 samples, windows of 40.
        QTest::newRow("pause in the last third") << 800 << 800 << 900;
        QTest::newRow("pause at the very end of the piece") << 900 << 900 << 1000;
        // No pause where a cut may go: the cut still keeps the piece at its longest.
        QTest::newRow("pause too early") << 300 << 667 << 1000;
    }
    void longAudioIsCutInItsPauses() {
        QFETCH(int, pauseAt);
        QFETCH(int, cutFrom);
        QFETCH(int, cutTo);
        std::mt19937 noise(7);
        std::uniform_int_distribution<int> level(-20000, 20000);
        std::vector<std::int16_t> samples(2500);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                std::int16_t(int(i) >= pauseAt && int(i) < pauseAt + 100 ? level(noise) / 100 : level(noise));

        const auto pieces = wav::splitAtPauses(samples, 1000, 40);
        QVERIFY(pieces.size() >= 3);
        const int firstCut = int(pieces.front().size());
        QVERIFY2(firstCut >= cutFrom && firstCut <= cutTo, qPrintable(QString::number(firstCut)));
        std::size_t covered = 0;
        for (const auto piece : pieces) {
            QVERIFY(!piece.empty() && piece.size() <= 1000);
            QCOMPARE(piece.data(), samples.data() + covered); // in order, nothing skipped or repeated
            covered += piece.size();
        }
        QCOMPARE(covered, samples.size());
    }

    void shortAudioIsOnePiece() {
        const std::vector<std::int16_t> samples(1000, 5);
        const auto pieces = wav::splitAtPauses(samples, 1000, 40);
        QCOMPARE(pieces.size(), std::size_t(1));
        QCOMPARE(pieces.front().size(), samples.size());
        QCOMPARE(wav::splitAtPauses({}, 1000, 40).size(), std::size_t(1));
    }
};

ZAZ_TEST_MAIN(TestWavAudio)
#include "TestWavAudio.moc"
