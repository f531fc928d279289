#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class AudioStreamOutput;

// What the sound server reports about the default output.
struct AudioOutputProbe {
    bool serverReachable = false;
    QString monitorSource; // empty when the default output has no usable monitor
    QString error;         // why the server or the monitor is unavailable

    bool hasMonitor() const { return serverReachable && !monitorSource.isEmpty(); }
};

// The platform's system-audio service: records what the default output plays, as mono float
// samples at 48 000 Hz. All calls are made on the main thread; buffers reach the registered
// output on the service's own thread. Failures come back as descriptions, never exceptions.
class AudioSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects if needed and resolves the default output's monitor.
    virtual QCoro::Task<AudioOutputProbe> probe() = 0;
    // Creates the record stream for that monitor (not yet connected).
    virtual std::optional<QString> createStream(const QString& monitorSource) = 0;
    // Registers where buffers go; the output must outlive the stream.
    virtual std::optional<QString> addStreamOutput(AudioStreamOutput* output) = 0;
    virtual QCoro::Task<std::optional<QString>> startCapture() = 0;
    // Ends the stream and the connection; afterwards no buffer is delivered.
    virtual QCoro::Task<std::optional<QString>> stopCapture() = 0;
    virtual bool hasStream() const = 0;

Q_SIGNALS:
    // The stream ended on its own (server gone, device removed); the service tries to get it back.
    void streamStoppedWithError(const QString& description);
    // After a stop on its own, the stream records again, now from `monitorSource`.
    void streamResumed(const QString& monitorSource);
    // The user switched the default output; capture now follows `monitorSource`.
    void defaultOutputChanged(const QString& monitorSource);
};
