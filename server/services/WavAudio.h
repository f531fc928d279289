#pragma once

#include "server/services/Failure.h"

#include <cstdint>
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

// RIFF/WAVE, PCM 16-bit, one or two channels, any rate; stereo is mixed down.
Result<PcmAudio> parse(std::string_view bytes);
// Anti-aliased linear resampling.
PcmAudio resample(const PcmAudio& audio, int targetRate);
std::string encode(const PcmAudio& audio);

} // namespace wav
} // namespace zaz::server
