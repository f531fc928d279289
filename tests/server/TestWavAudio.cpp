#include "server/services/WavAudio.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <cmath>
#include <numeric>
#include <random>

using namespace zaz::server;

class TestWavAudio : public QObject {
    Q_OBJECT

private slots:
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
