#pragma once

#include "server/services/Failure.h"
#include "server/services/WavAudio.h"

#include <string>

namespace zaz::server {

// Speech to text. Implementations are safe to call from many threads at once. They take audio at
// any rate and convert it themselves only once its turn has come, so a request that waits holds
// no more than the samples it arrived with.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual Result<std::string> transcribe(PcmAudio audio, const std::string& language) = 0;
    virtual std::string name() const = 0;
};

} // namespace zaz::server
