/*
 * Builds WAV bytes in memory. encode writes the fixed 44-byte header field by field at fixed
 * offsets, then every sample converted by toPcm16. All multi-byte values go out least significant
 * byte first through putU16 and putU32, and littleEndianData exposes that same byte order for
 * single values.
 */
#include "speech/WavEncoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Independent of host byte order: 0x12345678 is written as 78 56 34 12.
void putU32(char* out, std::uint32_t v) {
    out[0] = char(v & 0xff);
    out[1] = char((v >> 8) & 0xff);
    out[2] = char((v >> 16) & 0xff);
    out[3] = char((v >> 24) & 0xff);
}

void putU16(char* out, std::uint16_t v) {
    out[0] = char(v & 0xff);
    out[1] = char((v >> 8) & 0xff);
}

} // namespace

std::int16_t WavEncoder::toPcm16(float sample) {
    float v = sample * 32767.0f;
    // Written as comparisons that are false for NaN, so NaN ends as the upper bound.
    if (!(v < 32767.0f))
        v = 32767.0f;
    if (v < -32768.0f)
        v = -32768.0f;
    // The cast truncates toward zero: 0.5 gives 16383.5, which becomes 16383, and −1.0 gives
    // −32767; only samples below −1 reach −32768.
    return static_cast<std::int16_t>(v);
}

std::optional<QByteArray> WavEncoder::encode(std::span<const float> samples) {
    if (qsizetype(samples.size()) > kMaxSamples)
        return std::nullopt;
    // After the kMaxSamples check, twice the count plus 36 still fits in 32 bits.
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);

    QByteArray wav(kHeaderSize + qsizetype(dataSize), Qt::Uninitialized);
    char* p = wav.data();
    std::memcpy(p + 0, "RIFF", 4);
    // The RIFF size counts everything after these first 8 bytes: the remaining 36 header bytes
    // plus the data.
    putU32(p + 4, dataSize + 36);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    putU32(p + 16, 16);
    // The format code is 1 for integer PCM, followed by the channel count, also 1.
    putU16(p + 20, 1);
    putU16(p + 22, 1);
    putU32(p + 24, kSampleRate);
    // Byte rate is 48 000 samples × 2 bytes × one channel = 96 000; the block align that follows
    // is 2.
    putU32(p + 28, kSampleRate * 2);
    putU16(p + 32, 2);
    putU16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    putU32(p + 40, dataSize);

    char* out = p + kHeaderSize;
    for (const float s : samples) {
        putU16(out, static_cast<std::uint16_t>(toPcm16(s)));
        out += 2;
    }
    return wav;
}

QByteArray WavEncoder::littleEndianData(std::uint32_t value) {
    QByteArray bytes(4, Qt::Uninitialized);
    putU32(bytes.data(), value);
    return bytes;
}

QByteArray WavEncoder::littleEndianData(std::uint16_t value) {
    QByteArray bytes(2, Qt::Uninitialized);
    putU16(bytes.data(), value);
    return bytes;
}

QByteArray WavEncoder::littleEndianData(std::int16_t value) {
    return littleEndianData(static_cast<std::uint16_t>(value));
}
