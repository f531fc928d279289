#pragma once

#include "speech/AudioSampleBuffer.h"

#include <functional>

// Receives the stream's buffers on the capture thread and forwards the audio ones to its
// callback. It does no work of its own there.
class AudioStreamOutput {
public:
    using Callback = std::function<void(const AudioSampleBuffer&)>;

    explicit AudioStreamOutput(Callback callback);

    void didOutputSampleBuffer(const AudioSampleBuffer& buffer, StreamOutputType type) const;

private:
    Callback m_callback;
};
