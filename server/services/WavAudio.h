#pragma once

#include "server/services/Failure.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zaz::server {

// Mono 16-bit PCM samples.
struct PcmAudio {
    int sampleRate = 16000;
    std::vector<std::int16_t> samples;
};

namespace wav {

// What the service takes: every rate a sound card records at, and utterances far longer than
// the desktop program ever cuts (it ends one at the first second of quiet).
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kMaxSeconds = 600;

// RIFF/WAVE, PCM 16-bit, one or two channels, kMinSampleRate to kMaxSampleRate, at most
// kMaxSeconds long (checked before any sample is copied); stereo is mixed down.
Result<PcmAudio> parse(std::string_view bytes);
// The samples of `audio` at `targetRate`, appended to `out`, which keeps what it held: band-limited
// to below the lower of the two Nyquist frequencies, so nothing folds back or mirrors into speech.
// False when the resampler failed (and `out` is as it was).
bool resampleInto(const PcmAudio& audio, int targetRate, std::vector<std::int16_t>& out);
// At most how many samples resampleInto appends.
std::size_t resampledSize(const PcmAudio& audio, int targetRate);
// Empty samples when the resampler failed.
PcmAudio resample(const PcmAudio& audio, int targetRate);
std::string encode(const PcmAudio& audio);
// Consecutive pieces of `samples`, none longer than `maxSamples`, each cut in the quietest
// `window` samples of the last third of its length, where a pause between words most likely is.
std::vector<std::span<const std::int16_t>> splitAtPauses(std::span<const std::int16_t> samples,
                                                         std::size_t maxSamples, std::size_t window);

} // namespace wav
} // namespace zaz::server
