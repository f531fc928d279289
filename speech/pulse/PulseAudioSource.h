#pragma once

#include "speech/AudioSource.h"

#include <QThreadPool>
#include <chrono>
#include <pulse/pulseaudio.h>
#include <utility>

// System audio through the PulseAudio client API (PipeWire serves the same API): records the
// default output's monitor on the library's own thread, in small fragments, and follows the
// default output when the user switches it. Control steps that wait on the server run on a
// one-thread pool so the main thread never blocks.
class PulseAudioSource final : public AudioSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFragment{20};

    explicit PulseAudioSource(QObject* parent = nullptr);
    ~PulseAudioSource() override;

    QCoro::Task<AudioOutputProbe> probe() override;
    std::optional<QString> createStream(const QString& monitorSource) override;
    std::optional<QString> addStreamOutput(AudioStreamOutput* output) override;
    QCoro::Task<std::optional<QString>> startCapture() override;
    QCoro::Task<std::optional<QString>> stopCapture() override;
    bool hasStream() const override;

private:
    // Worker-thread steps (they take the main loop's lock themselves).
    std::optional<QString> connectBlocking();
    AudioOutputProbe probeBlocking();
    std::optional<QString> createStreamLocked(const QString& monitorSource);
    std::optional<QString> startBlocking();
    // The monitor now recorded, or the error (one of the two is empty).
    std::pair<QString, QString> restartBlocking();
    std::optional<QString> teardownBlocking();
    bool waitForOperation(pa_operation* operation);

    // Library-thread callbacks (the main loop's lock is held).
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamRead(pa_stream* stream, size_t bytes, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                               void* self);
    static void onServerInfoChanged(pa_context* context, const pa_server_info* info, void* self);
    static void onSilenceTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                              void* self);
    void deliver(QByteArray bytes, bool madeUp);
    void reportStreamLost(const QString& description);

    // Main-thread reactions.
    void handleStreamLost(const QString& description);
    void handleDefaultSinkChanged(const QString& sinkName);
    QCoro::Task<> reconnectLater(quint64 generation);
    QCoro::Task<> follow(quint64 generation);

    QThreadPool m_worker;

    // Touched only with the main loop's lock held (or with the loop stopped).
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_silenceTimer = nullptr;
    AudioStreamOutput* m_output = nullptr;
    QString m_monitor;
    QString m_defaultSink;
    bool m_streaming = false;
    bool m_lossReported = false;
    bool m_feedingSilence = false;
    pa_usec_t m_lastDelivery = 0;
    pa_usec_t m_silenceAfter = 100 * PA_USEC_PER_MSEC;

    // Main thread only.
    bool m_wantCapture = false;
    quint64 m_generation = 0;
    std::chrono::milliseconds m_backoff{500};
};
