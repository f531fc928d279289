#include "speech/pulse/PulseAudioSource.h"

#include "log/Log.h"
#include "speech/AudioStreamOutput.h"
#include "speech/SpeechLog.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

constexpr pa_sample_spec kRecordFormat{PA_SAMPLE_FLOAT32NE, 48000, 1};
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;
// Longest stretch of silence handed on in one go when the monitor delivers nothing.
constexpr pa_usec_t kMaxSilenceBlockUsec = 200 * PA_USEC_PER_MSEC;
constexpr std::chrono::milliseconds kFirstBackoff{500};
constexpr std::chrono::milliseconds kMaxBackoff{8000};

QString paText(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QString contextError(pa_context* context) {
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

void armTimer(pa_mainloop_api* api, pa_time_event* event) {
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, kFragmentUsec);
    api->time_restart(event, &tv);
}

} // namespace

PulseAudioSource::PulseAudioSource(QObject* parent)
    : AudioSource(parent) {
    m_worker.setMaxThreadCount(1);
}

PulseAudioSource::~PulseAudioSource() {
    m_wantCapture = false;
    ++m_generation;
    m_worker.waitForDone();
    teardownBlocking();
}

bool PulseAudioSource::hasStream() const {
    return m_stream != nullptr;
}

QCoro::Task<AudioOutputProbe> PulseAudioSource::probe() {
    co_return co_await qCoro(QtConcurrent::run(&m_worker, [this] {
        return probeBlocking();
    })).waitForFinished();
}

std::optional<QString> PulseAudioSource::createStream(const QString& monitorSource) {
    if (!m_mainloop)
        return QStringLiteral("Not connected to the sound server");
    pa_threaded_mainloop_lock(m_mainloop);
    // A new stream starts without an output; a restart on our own keeps the one registered.
    m_output = nullptr;
    auto error = createStreamLocked(monitorSource);
    pa_threaded_mainloop_unlock(m_mainloop);
    return error;
}

std::optional<QString> PulseAudioSource::addStreamOutput(AudioStreamOutput* output) {
    if (!m_mainloop || !m_stream)
        return QStringLiteral("No stream to add the output to");
    pa_threaded_mainloop_lock(m_mainloop);
    m_output = output;
    pa_threaded_mainloop_unlock(m_mainloop);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PulseAudioSource::startCapture() {
    QPointer<PulseAudioSource> self(this);
    auto error =
        co_await qCoro(QtConcurrent::run(&m_worker, [this] { return startBlocking(); })).waitForFinished();
    if (self && !error) {
        m_wantCapture = true;
        m_backoff = kFirstBackoff;
    }
    co_return error;
}

QCoro::Task<std::optional<QString>> PulseAudioSource::stopCapture() {
    m_wantCapture = false;
    ++m_generation;
    co_return co_await qCoro(QtConcurrent::run(&m_worker, [this] {
        if (m_mainloop) {
            pa_threaded_mainloop_lock(m_mainloop);
            m_output = nullptr;
            pa_threaded_mainloop_unlock(m_mainloop);
        }
        return teardownBlocking();
    })).waitForFinished();
}

// ---- worker thread ------------------------------------------------------------------------

std::optional<QString> PulseAudioSource::connectBlocking() {
    if (!m_mainloop) {
        m_mainloop = pa_threaded_mainloop_new();
        if (!m_mainloop)
            return QStringLiteral("Cannot create the sound server connection");
        pa_threaded_mainloop_set_name(m_mainloop, "zaz-audio");
        if (pa_threaded_mainloop_start(m_mainloop) < 0) {
            pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
            return QStringLiteral("Cannot start the sound server connection thread");
        }
    }

    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_mainloop);
        return std::nullopt;
    }
    // A dead connection is replaced; the loop (and the silence feed) keeps running.
    m_streaming = false;
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    std::optional<QString> error;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "ZazizeRU");
    if (!m_context) {
        pa_threaded_mainloop_unlock(m_mainloop);
        return QStringLiteral("Cannot create the sound server context");
    }
    pa_context_set_state_callback(m_context, &PulseAudioSource::onContextState, this);
    // Never start a sound server of our own: no server simply means no system audio.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        error = contextError(m_context);
    while (!error) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = contextError(m_context);
            break;
        }
        pa_threaded_mainloop_wait(m_mainloop);
    }
    if (!error) {
        pa_context_set_subscribe_callback(m_context, &PulseAudioSource::onSubscription, this);
        if (pa_operation* op = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
    } else {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return error;
}

bool PulseAudioSource::waitForOperation(pa_operation* operation) {
    if (!operation)
        return false;
    // The context's state callback also signals, so a dying connection ends the wait.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

AudioOutputProbe PulseAudioSource::probeBlocking() {
    AudioOutputProbe probe;
    if (auto error = connectBlocking()) {
        probe.error = *error;
        return probe;
    }
    probe.serverReachable = true;

    struct Lookup {
        pa_threaded_mainloop* loop;
        QString defaultSink;
        QString monitor;
        bool isMonitor = false;
    } lookup{m_mainloop, {}, {}, false};

    pa_threaded_mainloop_lock(m_mainloop);
    const bool gotServer = waitForOperation(pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* l = static_cast<Lookup*>(data);
            if (info)
                l->defaultSink = paText(info->default_sink_name);
            pa_threaded_mainloop_signal(l->loop, 0);
        },
        &lookup));
    if (!gotServer) {
        probe.error = contextError(m_context);
    } else if (lookup.defaultSink.isEmpty()) {
        probe.error = QStringLiteral("The sound server has no default output");
    } else {
        m_defaultSink = lookup.defaultSink;
        const QByteArray sink = lookup.defaultSink.toUtf8();
        waitForOperation(pa_context_get_sink_info_by_name(
            m_context, sink.constData(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* l = static_cast<Lookup*>(data);
                if (eol == 0 && info)
                    l->monitor = paText(info->monitor_source_name);
                pa_threaded_mainloop_signal(l->loop, 0);
            },
            &lookup));
        if (!lookup.monitor.isEmpty()) {
            // The named source must really be a monitor, or we would record a microphone.
            const QByteArray monitor = lookup.monitor.toUtf8();
            waitForOperation(pa_context_get_source_info_by_name(
                m_context, monitor.constData(),
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* l = static_cast<Lookup*>(data);
                    if (eol == 0 && info)
                        l->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                    pa_threaded_mainloop_signal(l->loop, 0);
                },
                &lookup));
        }
        if (lookup.isMonitor)
            probe.monitorSource = lookup.monitor;
        else
            probe.error =
                QStringLiteral("The default output %1 has no monitor source").arg(lookup.defaultSink);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return probe;
}

std::optional<QString> PulseAudioSource::createStreamLocked(const QString& monitorSource) {
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return QStringLiteral("Not connected to the sound server");
    if (m_stream) {
        m_streaming = false;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_stream = pa_stream_new(m_context, "System audio", &kRecordFormat, nullptr);
    if (!m_stream)
        return contextError(m_context);
    pa_stream_set_state_callback(m_stream, &PulseAudioSource::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioSource::onStreamRead, this);
    m_monitor = monitorSource;
    return std::nullopt;
}

std::optional<QString> PulseAudioSource::startBlocking() {
    if (!m_mainloop)
        return QStringLiteral("Not connected to the sound server");
    pa_threaded_mainloop_lock(m_mainloop);
    if (!m_stream) {
        pa_threaded_mainloop_unlock(m_mainloop);
        return QStringLiteral("No stream to start");
    }

    // Small fragments: left to itself the server hands over about two seconds at a time.
    const auto fragment = std::uint32_t(pa_usec_to_bytes(kFragmentUsec, &kRecordFormat));
    pa_buffer_attr wanted;
    wanted.maxlength = fragment * 4;
    wanted.fragsize = fragment;
    wanted.tlength = wanted.prebuf = wanted.minreq = std::uint32_t(-1);
    // DONT_MOVE: if the monitor disappears the stream fails instead of sliding onto a microphone.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    const QByteArray device = m_monitor.toUtf8();

    std::optional<QString> error;
    if (pa_stream_connect_record(m_stream, device.constData(), &wanted, flags) < 0)
        error = contextError(m_context);
    while (!error) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = contextError(m_context);
            break;
        }
        pa_threaded_mainloop_wait(m_mainloop);
    }

    if (!error) {
        const QString recording = paText(pa_stream_get_device_name(m_stream));
        if (recording != m_monitor) {
            error =
                QStringLiteral("Recording device %1 is not the output monitor %2").arg(recording, m_monitor);
            pa_stream_disconnect(m_stream);
        }
    }
    if (!error) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
        const pa_sample_spec* format = pa_stream_get_sample_spec(m_stream);
        const pa_usec_t grantedUsec = granted ? pa_bytes_to_usec(granted->fragsize, format) : kFragmentUsec;
        zlog::info(lcSpeech(),
                   QStringLiteral("📝 Recording %1 as float32 %2 Hz, %3 channel: fragments of %4 bytes "
                                  "(%5 ms), buffer of %6 bytes")
                       .arg(m_monitor)
                       .arg(format ? format->rate : 0)
                       .arg(format ? format->channels : 0)
                       .arg(granted ? granted->fragsize : 0)
                       .arg(double(grantedUsec) / PA_USEC_PER_MSEC, 0, 'f', 1)
                       .arg(granted ? granted->maxlength : 0));
        // Silence is made up only after a gap well beyond what the server hands over at once.
        m_silenceAfter = std::max<pa_usec_t>(100 * PA_USEC_PER_MSEC, 3 * grantedUsec);
        m_streaming = true;
        m_lossReported = false;
        m_feedingSilence = false;
        m_lastDelivery = pa_rtclock_now();
        if (!m_silenceTimer) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
            timeval tv;
            pa_gettimeofday(&tv);
            pa_timeval_add(&tv, kFragmentUsec);
            m_silenceTimer = api->time_new(api, &tv, &PulseAudioSource::onSilenceTick, this);
        }
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return error;
}

std::pair<QString, QString> PulseAudioSource::restartBlocking() {
    const AudioOutputProbe probe = probeBlocking();
    if (!probe.hasMonitor())
        return {QString(), probe.error};
    pa_threaded_mainloop_lock(m_mainloop);
    const auto created = createStreamLocked(probe.monitorSource);
    pa_threaded_mainloop_unlock(m_mainloop);
    if (created)
        return {QString(), *created};
    if (auto error = startBlocking())
        return {QString(), *error};
    return {probe.monitorSource, QString()};
}

std::optional<QString> PulseAudioSource::teardownBlocking() {
    if (!m_mainloop)
        return std::nullopt;
    std::optional<QString> error;
    pa_threaded_mainloop_lock(m_mainloop);
    m_streaming = false;
    if (m_silenceTimer) {
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_silenceTimer);
        m_silenceTimer = nullptr;
    }
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) && pa_stream_disconnect(m_stream) < 0)
            error = contextError(m_context);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    return error;
}

// ---- library thread -----------------------------------------------------------------------

void PulseAudioSource::onContextState(pa_context* context, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state) && me->m_streaming)
        me->reportStreamLost(contextError(context));
    pa_threaded_mainloop_signal(me->m_mainloop, 0);
}

void PulseAudioSource::onStreamState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!PA_STREAM_IS_GOOD(state) && me->m_streaming)
        me->reportStreamLost(contextError(me->m_context));
    pa_threaded_mainloop_signal(me->m_mainloop, 0);
}

void PulseAudioSource::onStreamRead(pa_stream* stream, size_t, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole in the recording becomes silence of the same length.
        QByteArray block = data ? QByteArray(static_cast<const char*>(data), qsizetype(bytes))
                                : QByteArray(qsizetype(bytes), '\0');
        pa_stream_drop(stream);
        me->deliver(std::move(block), false);
    }
}

void PulseAudioSource::onSilenceTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                     void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    const pa_usec_t now = pa_rtclock_now();
    if (me->m_output && now - me->m_lastDelivery >= me->m_silenceAfter) {
        // A suspended or vanished output sends nothing at all; the segmenter still needs time to pass.
        if (!me->m_feedingSilence) {
            me->m_feedingSilence = true;
            zlog::info(lcSpeech(), QStringLiteral("📝 No audio from the output, passing on silence"));
        }
        const pa_usec_t gap = std::min(now - me->m_lastDelivery, kMaxSilenceBlockUsec);
        const auto frames = qsizetype(gap * kRecordFormat.rate / PA_USEC_PER_SEC);
        me->deliver(QByteArray(frames * qsizetype(sizeof(float)), '\0'), true);
    }
    armTimer(api, event);
}

void PulseAudioSource::deliver(QByteArray bytes, bool madeUp) {
    m_lastDelivery = pa_rtclock_now();
    if (!madeUp)
        m_feedingSilence = false;
    if (!m_output)
        return;
    AudioSampleBuffer buffer;
    buffer.format = AudioSampleBuffer::SampleFormat::Float32;
    buffer.channels = kRecordFormat.channels;
    buffer.sampleRate = int(kRecordFormat.rate);
    buffer.bytes = std::move(bytes);
    m_output->didOutputSampleBuffer(buffer, StreamOutputType::Audio);
}

void PulseAudioSource::onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t,
                                      void* self) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SERVER || kind != PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    if (pa_operation* op = pa_context_get_server_info(context, &PulseAudioSource::onServerInfoChanged, self))
        pa_operation_unref(op);
}

void PulseAudioSource::onServerInfoChanged(pa_context*, const pa_server_info* info, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    if (!info)
        return;
    const QString sink = paText(info->default_sink_name);
    if (sink.isEmpty() || sink == me->m_defaultSink)
        return;
    me->m_defaultSink = sink;
    if (me->m_output)
        QMetaObject::invokeMethod(
            me, [me, sink] { me->handleDefaultSinkChanged(sink); }, Qt::QueuedConnection);
}

void PulseAudioSource::reportStreamLost(const QString& description) {
    if (m_lossReported)
        return;
    m_lossReported = true;
    m_streaming = false;
    QMetaObject::invokeMethod(
        this, [this, description] { handleStreamLost(description); }, Qt::QueuedConnection);
}

// ---- main thread --------------------------------------------------------------------------

void PulseAudioSource::handleStreamLost(const QString& description) {
    emit streamStoppedWithError(description);
    if (m_wantCapture)
        reconnectLater(++m_generation);
}

void PulseAudioSource::handleDefaultSinkChanged(const QString& sinkName) {
    if (!m_wantCapture)
        return;
    zlog::info(lcSpeech(),
               QStringLiteral("🔄 Default output changed to %1, following its monitor").arg(sinkName));
    follow(++m_generation);
}

QCoro::Task<> PulseAudioSource::follow(quint64 generation) {
    QPointer<PulseAudioSource> self(this);
    const auto [monitor, error] =
        co_await qCoro(QtConcurrent::run(&m_worker, [this] { return restartBlocking(); })).waitForFinished();
    if (!self || generation != m_generation || !m_wantCapture)
        co_return;
    if (!error.isEmpty()) {
        zlog::warning(lcSpeech(), QStringLiteral("⚠️ Cannot follow the new output: ") + error);
        emit streamStoppedWithError(error);
        reconnectLater(generation);
        co_return;
    }
    emit defaultOutputChanged(monitor);
}

QCoro::Task<> PulseAudioSource::reconnectLater(quint64 generation) {
    QPointer<PulseAudioSource> self(this);
    const auto delay = m_backoff;
    m_backoff = std::min(m_backoff * 2, kMaxBackoff);
    co_await QCoro::sleepFor(delay);
    if (!self || generation != m_generation || !m_wantCapture)
        co_return;
    const auto [monitor, error] =
        co_await qCoro(QtConcurrent::run(&m_worker, [this] { return restartBlocking(); })).waitForFinished();
    if (!self || generation != m_generation || !m_wantCapture)
        co_return;
    if (!error.isEmpty()) {
        zlog::warning(lcSpeech(), QStringLiteral("⚠️ Sound server still unavailable: ") + error);
        reconnectLater(generation);
        co_return;
    }
    m_backoff = kFirstBackoff;
    zlog::info(lcSpeech(), QStringLiteral("🔄 Reconnected to the sound server, recording ") + monitor);
    emit streamResumed(monitor);
}
