#pragma once

#include "speech/AudioSource.h"
#include "speech/pulse/PulseInventory.h"

#include <QThreadPool>
#include <chrono>
#include <optional>
#include <pulse/pulseaudio.h>

// System audio through the PulseAudio client API (PipeWire serves the same API). Records, on the
// library's own thread and in small fragments, the monitor of an output device, or one
// application's stream alone (a monitor of that stream), and moves on by itself when the default
// output switches, the chosen device goes or returns, or the chosen application's stream ends and
// another begins. Control steps that wait on the server run one after another on a one-thread
// pool, so the main thread never blocks and they never overlap.
class PulseAudioSource final : public AudioSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFragment{20};

    explicit PulseAudioSource(QObject* parent = nullptr);
    ~PulseAudioSource() override;

    QCoro::Task<AudioOutputProbe> probe() override;
    std::optional<QString> createStream() override;
    std::optional<QString> addStreamOutput(AudioStreamOutput* output) override;
    QCoro::Task<std::optional<QString>> startCapture() override;
    QCoro::Task<std::optional<QString>> stopCapture() override;
    bool hasStream() const override { return m_hasStream; }
    void watch() override;
    void setChoice(const AudioSourceChoice& choice) override;

private:
    // What a worker step read and now records, or why it failed (then `error` is set).
    struct Outcome {
        AudioSourceInventory inventory;
        AudioCaptureTarget target;
        QString error;
    };

    // Runs a step on the worker; co_await the future for its result. The step is copied.
    template <typename Step> auto onWorker(const Step& step);

    // Worker-thread steps; they take the main loop's lock themselves.
    std::optional<QString> connectBlocking();
    void disconnectBlocking();
    void releaseIfUnusedBlocking();
    AudioOutputProbe probeBlocking();
    // Connects and reads what is there.
    Outcome readBlocking();
    Outcome watchBlocking();
    // Connects, reads what is there and records what the choice names now. `output`, when
    // given, becomes where buffers go.
    Outcome recordBlocking(const AudioSourceChoice& choice, const AudioCaptureTarget& current,
                           AudioStreamOutput* output);
    std::optional<QString> moveBlocking(const AudioCaptureTarget& target);
    std::optional<QString> stopBlocking();

    // With the main loop's lock held.
    // Ends the connection and its stream; the loop keeps running.
    void dropContextLocked();
    std::optional<AudioSourceInventory> inventoryLocked(QString* error);
    bool isMonitorLocked(const QString& source);
    std::optional<QString> openStreamLocked(const AudioCaptureTarget& target);
    std::optional<QString> closeStreamLocked();
    void startSilenceLocked();
    // The silence feed's patience for fragments of this length.
    void takeFragmentLocked(pa_usec_t fragmentUsec);
    // Large fragments while only zeros arrive, small ones again at the first sound.
    void noteZerosLocked(bool zeros);
    void useQuietFragmentsLocked(bool quiet);
    void stopSilenceLocked();
    void refreshInventoryLocked();
    bool waitForOperation(pa_operation* operation);

    // Library-thread callbacks (the main loop's lock is held).
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamRead(pa_stream* stream, size_t bytes, void* self);
    static void onFragmentsSet(pa_stream* stream, int success, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                               void* self);
    static void onSilenceTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                              void* self);
    void deliver(QByteArray bytes, bool madeUp);

    // Main-thread reactions.
    QCoro::Task<> beginWatching();
    void takeInventory(const AudioSourceInventory& inventory);
    void follow();
    QCoro::Task<> moveTo(quint64 generation, const AudioCaptureTarget& target);
    QCoro::Task<> recheck(quint64 generation, const QString& lostWith);
    void handleConnectionLost(const QString& description);
    // Connects and records (or reads, when only watching) again after a pause that grows with
    // every failure; one loop at a time.
    QCoro::Task<> retryLater();
    bool connectionWanted() const { return m_wantCapture || m_watching; }

    QThreadPool m_worker;

    // Created and freed by worker steps; otherwise touched only with the main loop's lock held.
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_silenceTimer = nullptr;
    PulseInventory m_refresh;
    bool m_refreshAgain = false;
    AudioStreamOutput* m_output = nullptr;
    QString m_monitor;
    bool m_connected = false;
    bool m_recordWanted = false;
    bool m_watchWanted = false;
    bool m_streaming = false;
    bool m_feedingSilence = false;
    pa_usec_t m_lastDelivery = 0;
    pa_usec_t m_feedingSince = 0;
    // When the current run of zeros began; 0 while sound arrives.
    pa_usec_t m_zerosSince = 0;
    bool m_quietFragments = false;
    pa_usec_t m_silenceAfter = 100 * PA_USEC_PER_MSEC;

    // Main thread only.
    bool m_hasStream = false;
    AudioStreamOutput* m_pendingOutput = nullptr;
    bool m_wantCapture = false;
    bool m_watching = false;
    quint64 m_generation = 0;
    AudioSourceInventory m_inventory;
    std::optional<AudioCaptureTarget> m_movingTo;
    bool m_reconnecting = false;
    bool m_connectionLost = false;
    std::chrono::milliseconds m_backoff{500};
};
