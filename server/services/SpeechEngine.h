#pragma once

#include "server/services/Failure.h"
#include "server/services/WavAudio.h"

#include <string>

namespace zaz::server {

// Speech to text. Implementations are safe to call from many threads at once.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // The rate transcribe() wants its audio in.
    virtual int sampleRate() const = 0;
    virtual Result<std::string> transcribe(const PcmAudio& audio, const std::string& language) = 0;
    virtual std::string name() const = 0;
};

} // namespace zaz::server
