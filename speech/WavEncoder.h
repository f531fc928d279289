#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <span>

// Writes an utterance as a complete in-memory WAV file: the canonical 44-byte RIFF/WAVE header,
// PCM 16-bit, one channel, 48 000 Hz, then the samples.
class WavEncoder {
public:
    static constexpr qsizetype kHeaderSize = 44;
    static constexpr std::uint32_t kSampleRate = 48000;
    // The RIFF size field (data size + 36) is 32 bits wide; one more sample would overflow it.
    static constexpr qsizetype kMaxSamples = (qsizetype(UINT32_MAX) - 36) / 2;

    // Nothing when the samples do not fit one file (more than kMaxSamples).
    static std::optional<QByteArray> encode(std::span<const float> samples);

    // sample × 32767, clamped to [−32768, 32767], truncated toward zero; NaN gives 32767.
    static std::int16_t toPcm16(float sample);

    static QByteArray littleEndianData(std::uint32_t value);
    static QByteArray littleEndianData(std::uint16_t value);
    static QByteArray littleEndianData(std::int16_t value);
};
