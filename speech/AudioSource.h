#pragma once

#include "speech/AudioCaptureTarget.h"
#include "speech/AudioSourceChoice.h"
#include "speech/AudioSourceInventory.h"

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

// The platform's system-audio service: records what the user chose (the default output, one
// output device or one application) as mono float samples at 48 000 Hz, and lists what can be
// chosen. All calls are made on the main thread; buffers reach the registered output on the
// service's own thread. Failures come back as descriptions, never exceptions.
class AudioSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects if needed and resolves the default output's monitor.
    virtual QCoro::Task<AudioOutputProbe> probe() = 0;
    // Creates the record stream (not yet connected).
    virtual std::optional<QString> createStream() = 0;
    // Registers where buffers go; the output must outlive the stream.
    virtual std::optional<QString> addStreamOutput(AudioStreamOutput* output) = 0;
    // Connects the stream to what the choice names now; target() then says what that is.
    virtual QCoro::Task<std::optional<QString>> startCapture() = 0;
    // Ends the stream; afterwards no buffer is delivered.
    virtual QCoro::Task<std::optional<QString>> stopCapture() = 0;
    virtual bool hasStream() const = 0;

    // From now on reports what can be recorded through inventoryChanged, also while not capturing.
    virtual void watch() {}
    // What to record; while capturing, capture moves to it at once.
    virtual void setChoice(const AudioSourceChoice& choice) { m_choice = choice; }
    const AudioSourceChoice& choice() const { return m_choice; }
    // What is being recorded for the choice since the last start or targetChanged.
    const AudioCaptureTarget& target() const { return m_target; }

Q_SIGNALS:
    // The stream ended on its own (server gone, device removed); the service tries to get it back.
    void streamStoppedWithError(const QString& description);
    // While capturing, capture moved to another target (the default output switched, the chosen
    // device or application went away or came back) or records again after a stop on its own.
    void targetChanged();
    void inventoryChanged(const AudioSourceInventory& inventory);

protected:
    void setTarget(const AudioCaptureTarget& target) { m_target = target; }

private:
    AudioSourceChoice m_choice;
    AudioCaptureTarget m_target;
};
