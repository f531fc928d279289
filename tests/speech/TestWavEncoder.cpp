/*
 * Checks the 16-bit mono PCM WAV bytes made from float samples, reading the header fields back
 * with small little-endian helpers. It covers the layout of a one-second file made through
 * WhisperTranscriber::createWAVData, and the bare header for no samples. It also tests how
 * out-of-range, NaN and infinite samples are clamped, that sample order is kept, that byte order
 * is little-endian, and the sample limit set by the 32-bit size fields.
 */
#include "speech/WavEncoder.h"
#include "speech/WhisperTranscriber.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <cmath>
#include <limits>
#include <vector>

namespace {

quint32 u32At(const QByteArray& bytes, int offset) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
    // Assembles the value low byte first, independent of the host's byte order.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16At(const QByteArray& bytes, int offset) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
    return quint16(p[0] | p[1] << 8);
}

qint16 sampleAt(const QByteArray& wav, int index) {
    // Sample data starts right after the header, two bytes per sample.
    return qint16(u16At(wav, WavEncoder::kHeaderSize + 2 * index));
}

} // namespace

class TestWavEncoder : public QObject {
    Q_OBJECT

private slots:
    void headerOfOneSecond() {
        const std::vector<float> samples(48000, 0.25f);
        const auto wav = WhisperTranscriber::createWAVData(samples);
        QVERIFY(wav.has_value());
        // 48000 samples × 2 bytes = 96000 data bytes plus the 44-byte header.
        QCOMPARE(wav->size(), 96044);
        QCOMPARE(wav->left(4), QByteArray("RIFF"));
        // The RIFF size counts everything after its own eight bytes: 96044 − 8.
        QCOMPARE(u32At(*wav, 4), 96036u);
        QCOMPARE(wav->mid(8, 4), QByteArray("WAVE"));
        QCOMPARE(wav->mid(12, 4), QByteArray("fmt "));
        QCOMPARE(u32At(*wav, 16), 16u);
        QCOMPARE(u16At(*wav, 20), quint16(1));
        QCOMPARE(u16At(*wav, 22), quint16(1));
        QCOMPARE(u32At(*wav, 24), 48000u);
        // Byte rate = 48000 Hz × 1 channel × 2 bytes; block align is 2 and bits per sample 16.
        QCOMPARE(u32At(*wav, 28), 96000u);
        QCOMPARE(u16At(*wav, 32), quint16(2));
        QCOMPARE(u16At(*wav, 34), quint16(16));
        QCOMPARE(wav->mid(36, 4), QByteArray("data"));
        QCOMPARE(u32At(*wav, 40), 96000u);
        // 0.25 × 32767 = 8191.75, truncated toward zero.
        QCOMPARE(sampleAt(*wav, 0), qint16(8191));
        QCOMPARE(sampleAt(*wav, 47999), qint16(8191));
    }

    void emptyUtteranceIsBareHeader() {
        const auto wav = WavEncoder::encode({});
        QVERIFY(wav.has_value());
        QCOMPARE(wav->size(), 44);
        // With no data, the RIFF size is just the 36 header bytes that follow it, and the data
        // size is 0.
        QCOMPARE(u32At(*wav, 4), 36u);
        QCOMPARE(u32At(*wav, 40), 0u);
    }

    void clamping_data() {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("expected");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("1.0") << 1.0f << 32767;
        // Scaling is by 32767, so −1.0 gives −32767; only values beyond −1 reach −32768.
        QTest::newRow("-1.0") << -1.0f << -32767;
        QTest::newRow("2.0") << 2.0f << 32767;
        QTest::newRow("-2.0") << -2.0f << -32768;
        // 0.5 × 32767 = 16383.5, truncated to 16383.
        QTest::newRow("0.5") << 0.5f << 16383;
        QTest::newRow("-0.5") << -0.5f << -16383;
        QTest::newRow("0.0") << 0.0f << 0;
        // 0.00002 × 32767 ≈ 0.66, which truncates to 0 in both signs.
        QTest::newRow("tiny positive truncates to 0") << 0.00002f << 0;
        QTest::newRow("tiny negative truncates to 0") << -0.00002f << 0;
        // NaN comes out as the positive maximum, not 0.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 32767;
        QTest::newRow("+inf") << inf << 32767;
        QTest::newRow("-inf") << -inf << -32768;
    }

    void clamping() {
        QFETCH(float, sample);
        QFETCH(int, expected);
        QCOMPARE(int(WavEncoder::toPcm16(sample)), expected);
        const std::vector<float> one{sample};
        const auto wav = WavEncoder::encode(one);
        QVERIFY(wav.has_value());
        // One sample: a 44-byte header plus 2 bytes.
        QCOMPARE(wav->size(), 46);
        QCOMPARE(int(sampleAt(*wav, 0)), expected);
    }

    void samplesKeepTheirOrder() {
        const std::vector<float> samples{0.5f, -0.5f, 1.0f, -2.0f};
        const auto wav = WavEncoder::encode(samples);
        QVERIFY(wav.has_value());
        // Every two bytes are one sample, low byte first, in the order the input gave them.
        QCOMPARE(wav->mid(44), QByteArray::fromHex("ff3f01c0ff7f0080"));
    }

    void littleEndian_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("u32") << WavEncoder::littleEndianData(std::uint32_t(0x01020304))
                             << QByteArray::fromHex("04030201");
        QTest::newRow("u16") << WavEncoder::littleEndianData(std::uint16_t(0xbeef))
                             << QByteArray::fromHex("efbe");
        QTest::newRow("i16 negative")
            << WavEncoder::littleEndianData(std::int16_t(-2)) << QByteArray::fromHex("feff");
        QTest::newRow("i16 min") << WavEncoder::littleEndianData(std::int16_t(-32768))
                                 << QByteArray::fromHex("0080");
    }

    void littleEndian() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes, expected);
    }

    void sizeLimitFollowsTheHeaderFields() {
        // The largest data size whose RIFF size (data + 36) still fits 32 bits.
        QCOMPARE(WavEncoder::kMaxSamples * 2 + 36, qsizetype(UINT32_MAX) - 1);
        // The data size is 2 × samples, so kMaxSamples is the largest count for which data + 36
        // stays within 32 bits; qsizetype keeps the sums from wrapping where it is wider than 32
        // bits.
        QVERIFY((WavEncoder::kMaxSamples + 1) * 2 + 36 > qsizetype(UINT32_MAX));
    }
};

ZAZ_TEST_MAIN(TestWavEncoder)
#include "TestWavEncoder.moc"
