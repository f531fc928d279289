/*
 * Splits captured audio into utterances by loudness. addSamples measures each buffer with
 * calculateRMS and appends the loud ones. It times the quiet that follows from each buffer's
 * capture time, and once the pause is long enough takeUtterance hands the buffer over and resets
 * the speaking and pause state. forceFinalize ends an utterance early through the same hand-over,
 * while clearBuffer drops audio and keeps that state.
 */
#include "speech/SpeechSegmenter.h"

#include "speech/SpeechLog.h"

#include <charconv>
#include <cmath>

SpeechSegmenter::SpeechSegmenter(const MonotonicClock* clock)
    : m_clock(clock) {}

float SpeechSegmenter::calculateRMS(std::span<const float> samples) {
    float sum = 0.0f;
    for (const float s : samples)
        sum += s * s;
    // An empty span divides 0 by 0 and gives NaN, which fails the threshold test in addSamples and
    // so counts as quiet.
    return std::sqrt(sum / float(samples.size()));
}

QString SpeechSegmenter::floatText(double value, bool singlePrecision) {
    char text[64];
    // to_chars with no format writes the shortest text that reads back exactly; converting to
    // float first lets 0.04f print as 0.04 rather than as its longer double value.
    const auto result = singlePrecision ? std::to_chars(text, text + sizeof text, float(value))
                                        : std::to_chars(text, text + sizeof text, value);
    QString out = QString::fromLatin1(text, int(result.ptr - text));
    // A whole number such as 1 gets .0 appended; infinities and NaN stay as to_chars spells them.
    if (std::isfinite(value) && !out.contains(QLatin1Char('.')) && !out.contains(QLatin1Char('e')))
        out += QStringLiteral(".0");
    return out;
}

std::optional<std::vector<float>> SpeechSegmenter::addSamples(std::span<const float> samples,
                                                              MonotonicClock::Duration late) {
    const float rms = calculateRMS(samples);
    if (rms > kSpeechThreshold) {
        if (!m_isSpeaking) {
            qCInfo(lcSpeech).noquote()
                << QStringLiteral("🎤 Speech started (RMS: %1)").arg(floatText(rms, true));
            m_isSpeaking = true;
        }
        // A loud buffer ends any pause, so the next quiet stretch is timed from its own start.
        m_silenceStart.reset();
        m_audioBuffer.insert(m_audioBuffer.end(), samples.begin(), samples.end());
        return std::nullopt;
    }

    // Quiet (NaN included): never appended.
    if (!m_isSpeaking)
        return std::nullopt;
    // Backdated by `late`: a quiet buffer handled at 10.0 s that was captured 0.3 s earlier counts
    // as arriving at 9.7 s.
    const auto arrived = m_clock->now() - late;
    if (!m_silenceStart) {
        m_silenceStart = arrived;
        qCInfo(lcSpeech).noquote() << QStringLiteral("🤫 Silence detected, waiting %1s...")
                                          .arg(floatText(kSilenceDuration, false));
        return std::nullopt;
    }
    // The first quiet buffer only starts the timer. Example: if quiet began at 5.0 s, a buffer
    // arriving at 5.8 s gives 0.8 and keeps waiting, and one arriving at 6.0 s ends the utterance.
    const double elapsed = std::chrono::duration<double>(arrived - *m_silenceStart).count();
    if (elapsed < kSilenceDuration)
        return std::nullopt;

    qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Speech ended after %1s, sending to Whisper...")
                                      .arg(qsizetype(m_audioBuffer.size()) / kSampleRate);
    return takeUtterance();
}

std::optional<std::vector<float>> SpeechSegmenter::forceFinalize() {
    if (m_audioBuffer.empty()) {
        qCWarning(lcSpeech).noquote()
            << QStringLiteral("⚠️ forceFinalize called but audioBuffer is empty");
        return std::nullopt;
    }
    qCInfo(lcSpeech).noquote() << QStringLiteral("🔥 FORCE FINALIZE: Sending %1s of buffered audio to Whisper")
                                      .arg(qsizetype(m_audioBuffer.size()) / kSampleRate);
    return takeUtterance();
}

MonotonicClock::Duration SpeechSegmenter::pauseLength() const {
    return m_silenceStart ? m_clock->now() - *m_silenceStart : MonotonicClock::Duration::zero();
}

void SpeechSegmenter::clearBuffer() {
    m_audioBuffer.clear();
}

std::vector<float> SpeechSegmenter::takeUtterance() {
    std::vector<float> chunk;
    // The swap empties the member without copying the samples.
    chunk.swap(m_audioBuffer);
    m_isSpeaking = false;
    m_silenceStart.reset();
    return chunk;
}
