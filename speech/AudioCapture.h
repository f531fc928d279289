#pragma once

#include "speech/AudioSampleBuffer.h"
#include "speech/AudioSourceChoice.h"
#include "speech/AudioSourceModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class AudioSource;
class AudioStreamOutput;
struct AudioCaptureTarget;
struct AudioOutputProbe;
class WhisperTranscriber;

// Records what the computer plays (the default output, one output device or one application, as
// the user chose), publishes its loudness for the meter and hands the samples to the transcriber.
// Its state lives on the main thread; buffers arrive on the audio service's thread and are passed
// over one by one through a bounded hand-off.
class AudioCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(AudioSourceModel* sources READ sources CONSTANT)
    // Audio is arriving: a start succeeded and the stream has not broken since (or is back), and
    // what was chosen is there to be heard (not an application that plays nothing).
    Q_PROPERTY(bool isDelivering READ isDelivering NOTIFY isDeliveringChanged)
    // The chosen device is gone and the default output is heard in its place; the status says so.
    Q_PROPERTY(bool isFallingBack READ isFallingBack NOTIFY isFallingBackChanged)

public:
    // Buffers waiting for the main thread at most (about a second of audio); more are dropped.
    static constexpr int kMaxPendingBuffers = 50;

    // Uses the platform's audio service.
    explicit AudioCapture(QObject* parent = nullptr);
    explicit AudioCapture(std::unique_ptr<AudioSource> source, QObject* parent = nullptr);
    ~AudioCapture() override;

    float audioLevel() const { return m_audioLevel; }
    bool isCapturing() const { return m_isCapturing; }
    QString statusMessage() const { return m_statusMessage; }
    bool hasPermission() const { return m_hasPermission; }
    bool isDelivering() const { return m_isDelivering; }
    bool isFallingBack() const { return m_isFallingBack; }

    // Where samples go; held weakly. Without one, buffers are only measured.
    WhisperTranscriber* transcriber() const { return m_transcriber; }
    void setTranscriber(WhisperTranscriber* transcriber) { m_transcriber = transcriber; }

    // What the user can choose to record, and the choice; kept in the settings store.
    AudioSourceModel* sources() const { return m_sources; }
    const AudioSourceChoice& sourceChoice() const { return m_sources->choice(); }
    // Takes effect at once, also while capturing.
    void setSourceChoice(const AudioSourceChoice& choice);
    // Keeps the list of sources up to date from now on, also while not capturing.
    void watchSources();

    // "Permission" here means: the sound server answers and its default output has a monitor.
    QCoro::Task<> checkPermission();
    QCoro::Task<> requestPermission();
    // Never fail to the caller: the outcome is in isCapturing and statusMessage. A start or stop
    // made while another one runs takes over from it; starting while capturing restarts in place.
    QCoro::Task<> start();
    QCoro::Task<> stop();

    bool hasStream() const;
    bool hasAudioOutput() const { return m_audioOutput != nullptr; }
    // Buffers dropped because the main thread fell behind.
    int droppedBuffers() const { return m_droppedBuffers.load(); }

    // One captured buffer, on the main thread: level from channel 0, then on to the transcriber.
    // `capturedAt` is when the audio service handed the buffer over (steady clock); without it,
    // the buffer counts as captured now.
    void processAudioBuffer(const AudioSampleBuffer& buffer,
                            std::optional<std::chrono::steady_clock::time_point> capturedAt = {});
    // Channel 0 as floats; nothing for an unusable buffer. A trailing partial frame is ignored.
    static std::optional<std::vector<float>> convertToPCMBuffer(const AudioSampleBuffer& buffer);

Q_SIGNALS:
    void audioLevelChanged();
    void isCapturingChanged();
    void statusMessageChanged();
    void hasPermissionChanged();
    void isDeliveringChanged();
    void isFallingBackChanged();

private:
    QCoro::Task<AudioOutputProbe> queryPermission();
    void setStatusMessage(const QString& message);
    void setHasPermission(bool granted);
    void setCapturing(bool capturing);
    void setAudioLevel(float level);
    void setDelivering(bool delivering);
    void setFallingBack(bool fallingBack);
    // Status line, meter and flags for what capture records now.
    void showTarget(const AudioCaptureTarget& target);
    void fail(const QString& description);
    void handOver(const AudioSampleBuffer& buffer); // audio service's thread
    void onStreamStopped(const QString& description);
    void onTargetChanged();

    std::unique_ptr<AudioSource> m_source;
    AudioSourceModel* m_sources = nullptr;
    std::unique_ptr<AudioStreamOutput> m_audioOutput;
    QPointer<WhisperTranscriber> m_transcriber;
    float m_audioLevel = 0.0f;
    bool m_isCapturing = false;
    QString m_statusMessage;
    bool m_hasPermission = false;
    bool m_isDelivering = false;
    bool m_isFallingBack = false;

    std::atomic<int> m_pendingBuffers{0};
    std::atomic<int> m_droppedBuffers{0};
    int m_reportedDrops = 0;
    // Bumped by every start and stop; an older one still running then gives way.
    quint64 m_request = 0;
    // Bumped by stop, so buffers still queued from an ended stream are discarded.
    std::atomic<quint64> m_session{0};
};
