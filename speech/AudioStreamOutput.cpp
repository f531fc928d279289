/*
 * Passes on only audio buffers, re-emitting them on the capture thread.
 */
#include "speech/AudioStreamOutput.h"

void AudioStreamOutput::didOutputSampleBuffer(const AudioSampleBuffer& buffer, StreamOutputType type) {
    if (type == StreamOutputType::Audio)
        emit audioBuffer(buffer);
}
