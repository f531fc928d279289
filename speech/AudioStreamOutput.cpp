#include "speech/AudioStreamOutput.h"

#include <QtGlobal>
#include <utility>

AudioStreamOutput::AudioStreamOutput(Callback callback)
    : m_callback(std::move(callback)) {
    Q_ASSERT(m_callback);
}

void AudioStreamOutput::didOutputSampleBuffer(const AudioSampleBuffer& buffer, StreamOutputType type) const {
    if (type != StreamOutputType::Audio)
        return;
    m_callback(buffer);
}
