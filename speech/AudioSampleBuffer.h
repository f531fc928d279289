#pragma once

#include <QByteArray>

// What the capture stream delivers: one block of interleaved samples in the stream's format.
struct AudioSampleBuffer {
    enum class SampleFormat { Float32, Int16 };

    SampleFormat format = SampleFormat::Float32;
    int channels = 1;
    int sampleRate = 48000;
    QByteArray bytes; // native-endian interleaved frames

    int bytesPerFrame() const { return channels * (format == SampleFormat::Float32 ? 4 : 2); }
};

// The kinds of output a capture stream can produce; only audio is consumed here.
enum class StreamOutputType { Screen = 0, Audio = 1, Microphone = 2 };
