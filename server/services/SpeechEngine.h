#pragma once

#include "server/services/Failure.h"
#include "server/services/WavAudio.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zaz::server {

// One utterance heard while it is spoken: its pieces in order, then its text. Used by one thread
// at a time; what it holds (a decoder, the gathered audio) is given back when it is destroyed.
class SpeechStream {
public:
    virtual ~SpeechStream() = default;
    // Takes the next piece; returns the words heard so far (empty when the engine cannot tell).
    virtual Result<std::string> add(std::span<const std::int16_t> samples) = 0;
    // The text of the whole utterance; the stream takes no more pieces after this.
    virtual Result<std::string> finish() = 0;
};

// Speech to text. Implementations are safe to call from many threads at once. They take audio at
// any rate and convert it themselves only once its turn has come, so a request that waits holds
// no more than the samples it arrived with.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual Result<std::string> transcribe(PcmAudio audio, const std::string& language) = 0;
    // A stream of mono samples at `sampleRate`. Unless an engine can do better, the pieces are
    // gathered and transcribed as one when the stream finishes.
    virtual Result<std::unique_ptr<SpeechStream>> openStream(int sampleRate, const std::string& language);
    virtual std::string name() const = 0;
};

} // namespace zaz::server
