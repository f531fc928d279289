#pragma once

#include "speech/MonotonicClock.h"

#include <QString>
#include <optional>
#include <span>
#include <vector>

// Cuts a stream of capture buffers into utterances by loudness: a buffer whose RMS is above the
// threshold is speech, and an utterance ends at the first quiet buffer that arrives a full pause
// length after the quiet began. Arrival is when the buffer was captured, not when it is handled,
// so a busy moment that holds buffers back cannot stretch a short pause into an ending. Only loud
// buffers are kept, so pauses are cut out of the audio.
class SpeechSegmenter {
public:
    static constexpr float kSpeechThreshold = 0.04f;
    static constexpr double kSilenceDuration = 1.0; // seconds
    static constexpr int kSampleRate = 48000;

    explicit SpeechSegmenter(const MonotonicClock* clock);

    // Feeds one buffer captured `late` before now; returns the finished utterance when this
    // buffer ends one (it may be empty only if nothing was ever buffered).
    std::optional<std::vector<float>> addSamples(std::span<const float> samples,
                                                 MonotonicClock::Duration late = {});

    // Ends the utterance now; nothing (and a warning line) when no audio is buffered.
    std::optional<std::vector<float>> forceFinalize();

    // Drops the buffered audio but keeps the speaking/pause state, as starting and stopping do.
    void clearBuffer();

    bool isSpeaking() const { return m_isSpeaking; }
    bool isPausing() const { return m_silenceStart.has_value(); }
    // How long the current pause has lasted; zero while speaking.
    MonotonicClock::Duration pauseLength() const;
    qsizetype bufferedSamples() const { return qsizetype(m_audioBuffer.size()); }

    // Root mean square accumulated in 32-bit float; NaN for an empty buffer (counts as quiet).
    static float calculateRMS(std::span<const float> samples);
    // A float in its shortest round-trip form, always with a fraction ("0.05", "1.0").
    static QString floatText(double value, bool singlePrecision);

private:
    std::vector<float> takeUtterance();

    const MonotonicClock* m_clock;
    std::vector<float> m_audioBuffer;
    bool m_isSpeaking = false;
    std::optional<MonotonicClock::Duration> m_silenceStart;
};
