#pragma once

#include "speech/AudioSampleBuffer.h"

#include <QObject>

// Receives the stream's buffers on the capture thread and passes the audio ones on through
// `audioBuffer`, emitted on that thread: receivers connect directly and do no work of their own
// there.
class AudioStreamOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void didOutputSampleBuffer(const AudioSampleBuffer& buffer, StreamOutputType type);

signals:
    void audioBuffer(const AudioSampleBuffer& buffer);
};
