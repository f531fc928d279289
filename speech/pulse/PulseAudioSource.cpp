/*
 * Records system audio from a PulseAudio sound server, either the monitor of an output device or
 * that of one application's stream, as mono 48 kHz float32, and hands each buffer to an
 * AudioStreamOutput. Main-thread coroutines send every blocking step to a one-thread worker pool.
 * Those steps take the threaded main loop's lock and wait on it, while callbacks on the loop
 * thread signal the waits and post results back with queued calls. A generation counter, raised by
 * each start, stop, move and stream failure, lets a result that returns late see it was overtaken.
 * When the stream yields nothing a timer feeds made-up silence; after two seconds of pure zeros
 * the server is asked for larger fragments; failures end in retryLater with a doubling delay.
 */
#include "speech/pulse/PulseAudioSource.h"

#include "speech/AudioStreamOutput.h"
#include "speech/SpeechLog.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// Native-endian float32, 48 000 frames per second, one channel: a frame is four bytes, so 20 ms is
// 960 frames or 3840 bytes.
constexpr pa_sample_spec kRecordFormat{PA_SAMPLE_FLOAT32NE, 48000, 1};
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;
// After this long of nothing but zeros any utterance has ended (its pause is shorter), so the
// server may hand over larger fragments and the program wakes a tenth as often. The first sound
// brings small fragments back; only when speech starts is it heard up to one large fragment late.
constexpr pa_usec_t kQuietAfterUsec = 2 * PA_USEC_PER_SEC;
// 200 ms is 9600 frames, or 38 400 bytes.
constexpr pa_usec_t kQuietFragmentUsec = 200 * PA_USEC_PER_MSEC;
// The retry delay starts here and doubles up to kMaxBackoff: 500, 1000, 2000, 4000, 8000, 8000 ms
// and so on.
constexpr std::chrono::milliseconds kFirstBackoff{500};
constexpr std::chrono::milliseconds kMaxBackoff{8000};

// A null text from the library becomes an empty string.
QString paText(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Without a context, the generic unknown-error text is used.
QString contextError(pa_context* context) {
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

// Reschedules an existing time event to fire `in` microseconds after the current wall-clock time,
// the clock these library time events are given in.
void armTimer(pa_mainloop_api* api, pa_time_event* event, pa_usec_t in) {
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, in);
    api->time_restart(event, &tv);
}

pa_buffer_attr fragmentsOf(pa_usec_t fragmentUsec) {
    // maxlength holds four quiet fragments, 800 ms or 153 600 bytes, whatever fragment size is
    // asked for.
    pa_buffer_attr attr;
    // The same in both sizes: a smaller one would drop what waits when small fragments return.
    attr.maxlength = std::uint32_t(pa_usec_to_bytes(4 * kQuietFragmentUsec, &kRecordFormat));
    // fragsize sets how much the server gathers before each read callback.
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentUsec, &kRecordFormat));
    // -1 leaves these fields to the server.
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    return attr;
}

// Compares bytes, so only samples whose four bytes are all zero count; a negative-zero sample does
// not.
bool allZero(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char byte) { return byte == 0; });
}

// Only marked for translation here; each use passes it through tr() to get the translated text.
const char* const kNotConnected = QT_TRANSLATE_NOOP("PulseAudioSource", "Not connected to the sound server");

} // namespace

PulseAudioSource::PulseAudioSource(QObject* parent)
    : AudioSource(parent) {
    // One thread: blocking steps run one at a time in the order queued, so no two touch the
    // connection at once and a stop queued after a start runs after it.
    m_worker.setMaxThreadCount(1);
}

PulseAudioSource::~PulseAudioSource() {
    m_wantCapture = false;
    m_watching = false;
    ++m_generation;
    // Blocks until every queued step, each of which captures this, has finished; only then is the
    // connection torn down here, with no step left to use it.
    m_worker.waitForDone();
    disconnectBlocking();
}

// Runs the step on the private pool and returns its QFuture, which the coroutines co_await.
template <typename Step> auto PulseAudioSource::onWorker(const Step& step) {
    return QtConcurrent::run(&m_worker, step);
}

QCoro::Task<AudioOutputProbe> PulseAudioSource::probe() {
    const auto step = [this] { return probeBlocking(); };
    co_return co_await onWorker(step);
}

std::optional<QString> PulseAudioSource::createStream() {
    // Only marks that a stream was asked for; the recording itself is opened by startCapture on
    // the worker.
    m_hasStream = true;
    return std::nullopt;
}

std::optional<QString> PulseAudioSource::addStreamOutput(AudioStreamOutput* output) {
    // Refused before createStream, and after stopCapture, which clears the mark.
    if (!m_hasStream)
        return tr("No stream to add the output to");
    // Installed by the start, on the worker, so it never changes under a step in progress.
    m_pendingOutput = output;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PulseAudioSource::startCapture() {
    // self turns null if the object is destroyed before the coroutine resumes; nothing of this is
    // touched then.
    QPointer<PulseAudioSource> self(this);
    const AudioSourceChoice chosen = choice();
    // The pending output is taken now; when there is none, recordBlocking gets nullptr and keeps
    // whatever output is already installed.
    AudioStreamOutput* output = std::exchange(m_pendingOutput, nullptr);
    // Any stop, start, move or stream failure after this point raises the generation and makes
    // this start's result stale.
    const quint64 generation = ++m_generation;
    // A move under way is overtaken by this start and would no longer clear m_movingTo itself;
    // without the reset follow() would keep comparing against its target.
    m_movingTo.reset();
    const auto record = [this, chosen, output] {
        return recordBlocking(chosen, AudioCaptureTarget(), output);
    };
    const Outcome outcome = co_await onWorker(record);
    if (!self)
        co_return tr("The audio service has gone away");
    if (!outcome.error.isEmpty()) {
        // recordBlocking may have left m_recordWanted set and the connection open; a failed first
        // start is undone by stopping, unless a newer stop or start already came.
        if (m_wantCapture)
            retryLater(); // a restart failed: the capture that runs keeps trying
        else if (generation == m_generation)
            co_await stopCapture();
        co_return outcome.error;
    }
    // A stop or another start came in meanwhile; it has the last word.
    if (generation != m_generation)
        co_return std::nullopt;
    // From here, failures of the running capture are retried and inventory changes followed; the
    // backoff starts afresh.
    m_wantCapture = true;
    m_backoff = kFirstBackoff;
    setTarget(outcome.target);
    // Follows at once if the choice changed while starting.
    takeInventory(outcome.inventory);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PulseAudioSource::stopCapture() {
    // Reset on the main thread before the worker step, so any start, move or recheck already
    // awaiting sees a newer generation and drops its result.
    m_wantCapture = false;
    ++m_generation;
    m_movingTo.reset();
    m_hasStream = false;
    m_pendingOutput = nullptr;
    const auto step = [this] { return stopBlocking(); };
    co_return co_await onWorker(step);
}

void PulseAudioSource::watch() {
    // Watching is begun at most once; after a failure retryLater carries on instead.
    if (m_watching)
        return;
    m_watching = true;
    beginWatching();
}

QCoro::Task<> PulseAudioSource::beginWatching() {
    QPointer<PulseAudioSource> self(this);
    const auto step = [this] { return watchBlocking(); };
    // watchBlocking marks the watch wanted even when reading failed, so the connection is kept and
    // retries keep it up.
    const Outcome outcome = co_await onWorker(step);
    if (!self)
        co_return;
    if (!outcome.error.isEmpty()) {
        retryLater();
        co_return;
    }
    takeInventory(outcome.inventory);
}

void PulseAudioSource::setChoice(const AudioSourceChoice& choice) {
    AudioSource::setChoice(choice);
    // Outside a capture the new choice is only stored; startCapture resolves it.
    if (m_wantCapture)
        follow();
}

// ---- worker thread ------------------------------------------------------------------------

std::optional<QString> PulseAudioSource::connectBlocking() {
    // The main loop and its thread are made once and kept across reconnects; only
    // disconnectBlocking frees them.
    if (!m_mainloop) {
        m_mainloop = pa_threaded_mainloop_new();
        if (!m_mainloop)
            return tr("Cannot create the sound server connection");
        pa_threaded_mainloop_set_name(m_mainloop, "zaz-audio");
        if (pa_threaded_mainloop_start(m_mainloop) < 0) {
            pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
            return tr("Cannot start the sound server connection thread");
        }
    }

    pa_threaded_mainloop_lock(m_mainloop);
    // A ready context is reused as it stands.
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_mainloop);
        return std::nullopt;
    }
    // A dead connection is replaced; the loop (and the silence feed) keeps running.
    dropContextLocked();

    std::optional<QString> error;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "ZazizeRU");
    if (!m_context) {
        pa_threaded_mainloop_unlock(m_mainloop);
        return tr("Cannot create the sound server context");
    }
    // The state callback signals the loop on every change, which is what wakes the wait below.
    pa_context_set_state_callback(m_context, &PulseAudioSource::onContextState, this);
    // Never start a sound server of our own: no server simply means no system audio.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        error = contextError(m_context);
    // Waits, with the lock released inside pa_threaded_mainloop_wait, until the context is ready
    // or has failed.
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
        // Set only once ready, so onContextState reports a loss only for a connection that had
        // been up.
        m_connected = true;
        // Server, sink and sink-input events drive refreshInventoryLocked; the subscribe operation
        // is not waited for and its result is not checked.
        pa_context_set_subscribe_callback(m_context, &PulseAudioSource::onSubscription, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                 PA_SUBSCRIPTION_MASK_SINK_INPUT);
        if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
            pa_operation_unref(op);
    } else {
        // A failed attempt leaves no context behind, so the next call starts clean.
        dropContextLocked();
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return error;
}

void PulseAudioSource::disconnectBlocking() {
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    // The silence timer and the output are cleared under the lock, so no loop-thread callback uses
    // them afterwards.
    stopSilenceLocked();
    m_output = nullptr;
    dropContextLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
    // The lock is released before stopping, as the library requires.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

void PulseAudioSource::dropContextLocked() {
    // The pending inventory gathering is cancelled first because it runs on this context.
    m_refresh.cancel();
    closeStreamLocked();
    m_connected = false;
    if (!m_context)
        return;
    // Callbacks are detached before disconnecting, so the state changes of this deliberate
    // disconnect reach no handler.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseAudioSource::releaseIfUnusedBlocking() {
    // A query alone keeps no connection open; a watch or a recording does.
    if (m_mainloop && !m_watchWanted && !m_recordWanted)
        disconnectBlocking();
}

bool PulseAudioSource::waitForOperation(pa_operation* operation) {
    // Must be called with the loop locked; a null operation, meaning the request could not be
    // sent, counts as failure.
    if (!operation)
        return false;
    // The context's state callback also signals, so a dying connection ends the wait.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    // Anything but DONE, a cancelled operation for one, is failure.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

std::optional<AudioSourceInventory> PulseAudioSource::inventoryLocked(QString* error) {
    // Returns nothing and sets *error when not connected or when the gathering fails; must be
    // called with the loop locked.
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        *error = tr(kNotConnected);
        return std::nullopt;
    }
    PulseInventory query;
    bool done = false;
    // The completion runs on the loop thread; it sets done and wakes the wait below.
    if (!query.begin(m_context, [this, &done] {
            done = true;
            pa_threaded_mainloop_signal(m_mainloop, 0);
        })) {
        *error = contextError(m_context);
        return std::nullopt;
    }
    // The wait also ends when the context fails, since onContextState signals too; done then stays
    // false.
    while (!done && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        pa_threaded_mainloop_wait(m_mainloop);
    if (!done) {
        *error = contextError(m_context);
        return std::nullopt;
    }
    return query.take();
}

// Asks the server about the named source; false when the request fails or the name is unknown,
// since isMonitor keeps its default.
bool PulseAudioSource::isMonitorLocked(const QString& source) {
    struct Lookup {
        pa_threaded_mainloop* loop;
        bool isMonitor = false;
    } lookup{m_mainloop};
    const QByteArray name = source.toUtf8();
    waitForOperation(pa_context_get_source_info_by_name(
        m_context, name.constData(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            // Called for the entry and again at the end of the list; each call signals, so
            // waitForOperation rechecks the state.
            auto* l = static_cast<Lookup*>(data);
            if (eol == 0 && info)
                l->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            pa_threaded_mainloop_signal(l->loop, 0);
        },
        &lookup));
    return lookup.isMonitor;
}

AudioOutputProbe PulseAudioSource::probeBlocking() {
    AudioOutputProbe probe;
    if (auto error = connectBlocking()) {
        probe.error = *error;
        // A failed connect is released at once unless a watch or recording needs it.
        releaseIfUnusedBlocking();
        return probe;
    }
    // The server answered; what follows decides only whether it has a monitor to record.
    probe.serverReachable = true;

    pa_threaded_mainloop_lock(m_mainloop);
    QString error;
    const std::optional<AudioSourceInventory> inventory = inventoryLocked(&error);
    if (!inventory) {
        probe.error = error;
    } else if (inventory->defaultDevice.isEmpty()) {
        probe.error = tr("The sound server has no default output");
    } else {
        // deviceNamed may find nothing when the default names no listed device.
        const AudioOutputDevice* device = inventory->deviceNamed(inventory->defaultDevice);
        const QString monitor = device ? device->monitorSource : QString();
        // The named source must really be a monitor, or we would record a microphone.
        if (!monitor.isEmpty() && isMonitorLocked(monitor))
            probe.monitorSource = monitor;
        else
            probe.error = tr("The default output %1 has no monitor source").arg(inventory->defaultDevice);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    // Release follows unlocking because disconnectBlocking takes the lock itself.
    releaseIfUnusedBlocking();
    return probe;
}

PulseAudioSource::Outcome PulseAudioSource::readBlocking() {
    // Connects if needed and reads the inventory; unlike probeBlocking it leaves the connection
    // open.
    Outcome outcome;
    if (auto error = connectBlocking()) {
        outcome.error = *error;
        return outcome;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    if (auto inventory = inventoryLocked(&outcome.error))
        outcome.inventory = *inventory;
    pa_threaded_mainloop_unlock(m_mainloop);
    return outcome;
}

PulseAudioSource::Outcome PulseAudioSource::watchBlocking() {
    Outcome outcome = readBlocking();
    if (m_mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
        // Written under the lock because onContextState reads it on the loop thread.
        m_watchWanted = true;
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    return outcome;
}

PulseAudioSource::Outcome PulseAudioSource::recordBlocking(const AudioSourceChoice& choice,
                                                           const AudioCaptureTarget& current,
                                                           AudioStreamOutput* output) {
    Outcome outcome;
    if (auto error = connectBlocking()) {
        outcome.error = *error;
        return outcome;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    // Set before anything can fail, so a later loss of the connection is reported and
    // releaseIfUnusedBlocking keeps it open.
    m_recordWanted = true;
    // nullptr, as retryLater passes, keeps the output already installed.
    if (output)
        m_output = output;
    if (auto inventory = inventoryLocked(&outcome.error)) {
        outcome.inventory = *inventory;
        // Resolved here on the worker against the inventory just read, so it matches the server's
        // present state.
        outcome.target = resolveCaptureTarget(choice, *inventory, current);
        // The silence feed starts only once the stream opened, or when there was nothing to open;
        // startSilenceLocked does nothing while it already runs.
        if (auto error = openStreamLocked(outcome.target))
            outcome.error = *error;
        else
            startSilenceLocked();
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return outcome;
}

std::optional<QString> PulseAudioSource::moveBlocking(const AudioCaptureTarget& target) {
    // Without a main loop there was never a connection.
    if (!m_mainloop)
        return tr(kNotConnected);
    pa_threaded_mainloop_lock(m_mainloop);
    std::optional<QString> error;
    // Stopped in the meantime: there is nothing to move.
    if (m_recordWanted) {
        // openStreamLocked closes the old stream first, so a failure here leaves nothing
        // recording.
        if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
            error = openStreamLocked(target);
        else
            error = tr(kNotConnected);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return error;
}

std::optional<QString> PulseAudioSource::stopBlocking() {
    std::optional<QString> error;
    if (m_mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
        // A move queued behind this stop then finds nothing to move.
        m_recordWanted = false;
        m_output = nullptr;
        error = closeStreamLocked();
        stopSilenceLocked();
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    // Disconnects unless a watch still wants the connection.
    releaseIfUnusedBlocking();
    return error;
}

std::optional<QString> PulseAudioSource::openStreamLocked(const AudioCaptureTarget& target) {
    // Any previous stream goes first, even if opening the new one fails.
    closeStreamLocked();
    m_monitor = target.monitorSource;
    // Nothing to record (the application plays nothing): the silence feed keeps time flowing.
    if (m_monitor.isEmpty())
        return std::nullopt;

    // The requested format is fixed, so the server converts the monitor's own format to mono
    // float32 at 48 kHz.
    m_stream = pa_stream_new(m_context, "System audio", &kRecordFormat, nullptr);
    if (!m_stream)
        return contextError(m_context);
    pa_stream_set_state_callback(m_stream, &PulseAudioSource::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioSource::onStreamRead, this);
    // One application alone: the monitor of its stream rather than of the whole device.
    if (target.stream && pa_stream_set_monitor_stream(m_stream, *target.stream) < 0) {
        const QString error = contextError(m_context);
        closeStreamLocked();
        return error;
    }

    // Small fragments: left to itself the server hands over about two seconds at a time.
    const pa_buffer_attr wanted = fragmentsOf(kFragmentUsec);
    // DONT_MOVE: if the monitor disappears the stream fails instead of sliding onto a microphone.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    const QByteArray device = m_monitor.toUtf8();

    std::optional<QString> error;
    if (pa_stream_connect_record(m_stream, device.constData(), &wanted, flags) < 0)
        error = contextError(m_context);
    // Waits until the stream is ready or has failed; onStreamState signals each change.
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
        // The server may have connected to a device other than the one named; anything but the
        // monitor is refused.
        const QString recording = paText(pa_stream_get_device_name(m_stream));
        if (recording != m_monitor)
            error = tr("Recording device %1 is not the output monitor %2").arg(recording, m_monitor);
    }
    if (error) {
        closeStreamLocked();
        return error;
    }

    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
    const pa_sample_spec* format = pa_stream_get_sample_spec(m_stream);
    // The server may grant a fragment size other than the one asked for; the silence threshold
    // follows what was granted, or 20 ms when nothing is reported.
    const pa_usec_t grantedUsec = granted ? pa_bytes_to_usec(granted->fragsize, format) : kFragmentUsec;
    qCInfo(lcSpeech).noquote() << QStringLiteral(
                                      "📝 Recording %1 as float32 %2 Hz, %3 channel: fragments of %4 bytes "
                                      "(%5 ms), buffer of %6 bytes")
                                      .arg(target.description())
                                      .arg(format ? format->rate : 0)
                                      .arg(format ? format->channels : 0)
                                      .arg(granted ? granted->fragsize : 0)
                                      .arg(double(grantedUsec) / PA_USEC_PER_MSEC, 0, 'f', 1)
                                      .arg(granted ? granted->maxlength : 0);
    takeFragmentLocked(grantedUsec);
    // A new stream starts in small fragments with no run of zeros counted, and m_streaming lets
    // onStreamState report its failure once.
    m_zerosSince = 0;
    m_quietFragments = false;
    m_streaming = true;
    return std::nullopt;
}

void PulseAudioSource::takeFragmentLocked(pa_usec_t fragmentUsec) {
    // Silence is made up only after a gap well beyond what the server hands over at once.
    m_silenceAfter = std::max<pa_usec_t>(100 * PA_USEC_PER_MSEC, 3 * fragmentUsec);
}

void PulseAudioSource::useQuietFragmentsLocked(bool quiet) {
    // Nothing is asked when the mode is already the wanted one, so a long run of zero fragments
    // sends one request.
    if (quiet == m_quietFragments || !m_stream)
        return;
    m_quietFragments = quiet;
    const pa_buffer_attr wanted = fragmentsOf(quiet ? kQuietFragmentUsec : kFragmentUsec);
    // Larger gaps are expected at once; smaller ones only once the server has switched back.
    if (quiet)
        takeFragmentLocked(kQuietFragmentUsec);
    // Asynchronous: onFragmentsSet runs when the server answers and sets the threshold from the
    // granted size.
    if (pa_operation* op =
            pa_stream_set_buffer_attr(m_stream, &wanted, &PulseAudioSource::onFragmentsSet, this))
        pa_operation_unref(op);
}

std::optional<QString> PulseAudioSource::closeStreamLocked() {
    // Cleared first, even with no stream, so a stream closed on purpose is never reported as
    // failed by onStreamState.
    m_streaming = false;
    if (!m_stream)
        return std::nullopt;
    std::optional<QString> error;
    // Callbacks are detached before disconnecting, so the close itself reaches neither handler.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    // A stream that has already failed or ended is only released, not disconnected.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) && pa_stream_disconnect(m_stream) < 0)
        error = contextError(m_context);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    return error;
}

void PulseAudioSource::startSilenceLocked() {
    // Runs once per recording; later calls while it runs leave it alone.
    if (m_silenceTimer)
        return;
    m_feedingSilence = false;
    // The first gap is measured from now, so silence is made up only if nothing arrives within
    // m_silenceAfter of starting.
    m_lastDelivery = pa_rtclock_now();
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, m_silenceAfter);
    m_silenceTimer = api->time_new(api, &tv, &PulseAudioSource::onSilenceTick, this);
}

void PulseAudioSource::stopSilenceLocked() {
    if (!m_silenceTimer)
        return;
    pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_silenceTimer);
    m_silenceTimer = nullptr;
}

void PulseAudioSource::refreshInventoryLocked() {
    // Events come in bursts: one gathering at a time, and one more if anything changed meanwhile.
    if (m_refresh.isRunning()) {
        m_refreshAgain = true;
        return;
    }
    // Cleared before starting, so only events arriving during this gathering ask for another.
    m_refreshAgain = false;
    m_refresh.begin(m_context, [this] {
        // The completion runs on the loop thread; the inventory is copied into the queued call
        // because takeInventory writes main-thread state and emits signals.
        const AudioSourceInventory inventory = m_refresh.take();
        QMetaObject::invokeMethod(
            this, [this, inventory] { takeInventory(inventory); }, Qt::QueuedConnection);
        // At most one more gathering follows per burst, since it clears the flag again.
        if (m_refreshAgain)
            refreshInventoryLocked();
    });
}

// ---- library thread -----------------------------------------------------------------------

void PulseAudioSource::onContextState(pa_context* context, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // m_connected makes the loss reported once per connection, and only while a watch or recording
    // still wanted it.
    if (!PA_CONTEXT_IS_GOOD(state) && me->m_connected) {
        me->m_connected = false;
        // Clearing m_streaming as well keeps onStreamState from reporting the same loss for the
        // stream.
        me->m_streaming = false;
        if (me->m_recordWanted || me->m_watchWanted) {
            const QString description = contextError(context);
            QMetaObject::invokeMethod(
                me, [me, description] { me->handleConnectionLost(description); }, Qt::QueuedConnection);
        }
    }
    // Signalled on every change, good or bad, to wake any wait in connectBlocking,
    // waitForOperation or inventoryLocked.
    pa_threaded_mainloop_signal(me->m_mainloop, 0);
}

void PulseAudioSource::onStreamState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Only the current stream counts, only once, and not after closeStreamLocked cleared
    // m_streaming.
    if (stream == me->m_stream && !PA_STREAM_IS_GOOD(state) && me->m_streaming) {
        me->m_streaming = false;
        // A lost connection fails every stream; that is reported once, for the connection.
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(me->m_context))) {
            const QString description = contextError(me->m_context);
            QMetaObject::invokeMethod(
                me,
                [me, description] {
                    // The generation is raised on the main thread, so any move or start still
                    // under way drops its result in favour of this recheck.
                    if (me->m_wantCapture)
                        me->recheck(++me->m_generation, description);
                },
                Qt::QueuedConnection);
        }
    }
    pa_threaded_mainloop_signal(me->m_mainloop, 0);
}

void PulseAudioSource::onStreamRead(pa_stream* stream, size_t, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    // Drains everything readable, as one callback may stand for several fragments.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // A zero size means the buffer is empty, and then nothing may be dropped.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole in the recording becomes silence of the same length.
        QByteArray block = data ? QByteArray(static_cast<const char*>(data), qsizetype(bytes))
                                : QByteArray(qsizetype(bytes), '\0');
        // The data were copied before the drop, which frees the peeked memory.
        pa_stream_drop(stream);
        // Runs under the loop's lock, as every library callback here does, which guards the
        // fragment-size state.
        me->noteZerosLocked(allZero(block));
        me->deliver(std::move(block), false);
    }
}

void PulseAudioSource::onFragmentsSet(pa_stream* stream, int success, void* self) {
    auto* me = static_cast<PulseAudioSource*>(self);
    // An answer for a stream since replaced is ignored.
    if (stream != me->m_stream)
        return;
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    if (!success || !granted) {
        // Capture goes on in the fragments it had; only the program's wake-ups differ.
        qCWarning(lcSpeech).noquote()
            << QStringLiteral("⚠️ Fragment size not changed: %1").arg(contextError(me->m_context));
        return;
    }
    // Bytes back to time in the record format: 38 400 granted bytes are 200 ms.
    const pa_usec_t fragmentUsec = pa_bytes_to_usec(granted->fragsize, &kRecordFormat);
    // In quiet mode this confirms the wide threshold; back in small fragments it narrows it only
    // now that the server has switched.
    me->takeFragmentLocked(fragmentUsec);
    const QString ms = QString::number(double(fragmentUsec) / PA_USEC_PER_MSEC, 'f', 1);
    qCInfo(lcSpeech).noquote() << (me->m_quietFragments
                                       ? QStringLiteral("📝 Only silence: fragments of %1 ms").arg(ms)
                                       : QStringLiteral("📝 Sound again: fragments of %1 ms").arg(ms));
}

void PulseAudioSource::noteZerosLocked(bool zeros) {
    // An m_zerosSince of 0 means no run of zeros is being timed.
    const pa_usec_t now = pa_rtclock_now();
    if (!zeros) {
        m_zerosSince = 0;
        useQuietFragmentsLocked(false);
    } else if (m_zerosSince == 0) {
        m_zerosSince = now;
    } else if (now - m_zerosSince >= kQuietAfterUsec) {
        // Example: zero fragments from t = 0 s are timed from the first; the one arriving at 2.0 s
        // switches to quiet fragments, and a single non-zero fragment switches back and ends the
        // run.
        useQuietFragmentsLocked(true);
    }
}

void PulseAudioSource::onSilenceTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                     void* self) {
    // Runs on the loop thread with the lock held.
    auto* me = static_cast<PulseAudioSource*>(self);
    const pa_usec_t now = pa_rtclock_now();
    const pa_usec_t due = me->m_lastDelivery + me->m_silenceAfter;
    if (!me->m_output || now < due) {
        // Audio is flowing: look again when it would have been gone too long.
        armTimer(api, event, me->m_output ? due - now : me->m_silenceAfter);
        return;
    }
    // A suspended or vanished output, or an application that plays nothing, sends nothing at
    // all; the segmenter still needs time to pass.
    if (!me->m_feedingSilence) {
        me->m_feedingSilence = true;
        // Marks the start of made-up silence, so the timer step lengthens after two seconds of it.
        me->m_feedingSince = now;
        qCInfo(lcSpeech).noquote() << QStringLiteral("📝 No audio from the output, passing on silence");
    }
    // The timer step is 20 ms for the first two seconds of feeding and 200 ms after.
    const pa_usec_t step = now - me->m_feedingSince >= kQuietAfterUsec ? kQuietFragmentUsec : kFragmentUsec;
    // Example: with m_silenceAfter 100 ms and the last delivery 150 ms ago, the gap is 150 ms,
    // 7200 frames or 28 800 zero bytes; no more than 200 ms is made up at once.
    const pa_usec_t gap = std::min(now - me->m_lastDelivery, kQuietFragmentUsec);
    const auto frames = qsizetype(gap * kRecordFormat.rate / PA_USEC_PER_SEC);
    // Passed as made up, so m_feedingSilence stays set, while deliver still stamps m_lastDelivery,
    // from which the next gap is measured.
    me->deliver(QByteArray(frames * qsizetype(sizeof(float)), '\0'), true);
    armTimer(api, event, step);
}

void PulseAudioSource::deliver(QByteArray bytes, bool madeUp) {
    // Stamped even without an output, and for both real and made-up audio, so the silence feed
    // measures every gap from the last delivery of either kind.
    m_lastDelivery = pa_rtclock_now();
    // Only real audio ends a run of made-up silence, so the notice is logged again when the output
    // next goes quiet.
    if (!madeUp)
        m_feedingSilence = false;
    if (!m_output)
        return;
    // Each buffer is marked mono float32 at 48 kHz, as recorded, and is handed over on the loop
    // thread.
    AudioSampleBuffer buffer;
    buffer.format = AudioSampleBuffer::SampleFormat::Float32;
    buffer.channels = kRecordFormat.channels;
    buffer.sampleRate = int(kRecordFormat.rate);
    buffer.bytes = std::move(bytes);
    m_output->didOutputSampleBuffer(buffer, StreamOutputType::Audio);
}

void PulseAudioSource::onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    // Server events cover a change of default output, sink events the devices, sink-input events
    // the applications' streams; each starts or queues an inventory refresh.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK ||
        facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        static_cast<PulseAudioSource*>(self)->refreshInventoryLocked();
}

// ---- main thread --------------------------------------------------------------------------

void PulseAudioSource::takeInventory(const AudioSourceInventory& inventory) {
    // Runs on the main thread; while capturing, the target is resolved again against the new
    // inventory.
    m_inventory = inventory;
    emit inventoryChanged(m_inventory);
    if (m_wantCapture)
        follow();
}

void PulseAudioSource::follow() {
    const AudioCaptureTarget next = resolveCaptureTarget(choice(), m_inventory, target());
    // Compared against the move under way, if any, so a burst of inventory events does not start
    // the same move twice.
    const AudioCaptureTarget heading = m_movingTo.value_or(target());
    if (next == heading)
        return;
    // The same kind of default-output target but a different one means the default device changed,
    // which is logged.
    if (next.kind == heading.kind && (next.kind == AudioCaptureTarget::Kind::DefaultOutput ||
                                      next.kind == AudioCaptureTarget::Kind::DeviceFallback))
        qCInfo(lcSpeech).noquote() << QStringLiteral("🔄 Default output changed to %1, following its monitor")
                                          .arg(m_inventory.defaultDevice);
    // The new generation overrides any move still running.
    moveTo(++m_generation, next);
}

QCoro::Task<> PulseAudioSource::moveTo(quint64 generation, const AudioCaptureTarget& target) {
    QPointer<PulseAudioSource> self(this);
    // Copied before the first suspension, as the referenced target need not outlive the caller.
    const AudioCaptureTarget next = target;
    // follow() reads this to know where capture is heading while the move runs.
    m_movingTo = next;
    const auto step = [this, next] { return moveBlocking(next); };
    const std::optional<QString> error = co_await onWorker(step);
    // A stale move leaves m_movingTo alone, since a newer move or start owns it.
    if (!self || generation != m_generation)
        co_return;
    m_movingTo.reset();
    if (!m_wantCapture)
        co_return;
    if (error) {
        qCWarning(lcSpeech).noquote()
            << QStringLiteral("⚠️ Cannot record %1: %2").arg(next.description(), *error);
        // The old stream is closed: nothing is heard until a retry records again.
        emit streamStoppedWithError(*error);
        retryLater();
        co_return;
    }
    setTarget(next);
    emit targetChanged();
}

QCoro::Task<> PulseAudioSource::recheck(quint64 generation, const QString& lostWith) {
    QPointer<PulseAudioSource> self(this);
    // Copied before suspending, for the same reason as in moveTo.
    const QString description = lostWith;
    const auto step = [this] { return readBlocking(); };
    const Outcome fresh = co_await onWorker(step);
    // Dropped when destroyed, overtaken by another move, start or stop, or when capture has ended.
    if (!self || generation != m_generation || !m_wantCapture)
        co_return;
    // The server could not be read, so the recording is reported lost and tried again later.
    if (!fresh.error.isEmpty()) {
        emit streamStoppedWithError(description);
        retryLater();
        co_return;
    }
    m_inventory = fresh.inventory;
    emit inventoryChanged(m_inventory);
    const AudioCaptureTarget next = resolveCaptureTarget(choice(), m_inventory, target());
    // Resolving again against the fresh inventory shows whether what was recorded is still listed.
    if (next == target()) {
        // What was recorded is still there: the recording itself broke.
        emit streamStoppedWithError(description);
        retryLater();
        co_return;
    }
    // The device or the application's stream went away: move on without a fuss.
    moveTo(generation, next);
}

void PulseAudioSource::handleConnectionLost(const QString& description) {
    // Marks the retries as reconnections for their log messages; cleared once a retry succeeds.
    m_connectionLost = true;
    // A watch alone loses the connection silently, but is still retried.
    if (m_wantCapture)
        emit streamStoppedWithError(description);
    retryLater();
}

QCoro::Task<> PulseAudioSource::retryLater() {
    // One retry loop at a time; a call while it runs returns at once, the running loop covering
    // it.
    if (m_reconnecting)
        co_return;
    m_reconnecting = true;
    QPointer<PulseAudioSource> self(this);
    while (true) {
        const auto delay = m_backoff;
        // The next delay is doubled now, so failed attempts are spaced 500, 1000, 2000, 4000,
        // 8000, 8000 ms apart.
        m_backoff = std::min(m_backoff * 2, kMaxBackoff);
        co_await QCoro::sleepFor(delay);
        if (!self)
            co_return;
        // Leaves the loop once connectionWanted() says no connection is needed any more.
        if (!connectionWanted())
            break;
        // Taken before the step, since the main thread may change these while it runs.
        const bool capturing = m_wantCapture;
        const AudioSourceChoice chosen = choice();
        const AudioCaptureTarget current = target();
        const auto step = [this, capturing, chosen, current] {
            // nullptr keeps the output installed by the last start.
            return capturing ? recordBlocking(chosen, current, nullptr) : readBlocking();
        };
        const Outcome outcome = co_await onWorker(step);
        if (!self)
            co_return;
        if (!outcome.error.isEmpty()) {
            if (m_wantCapture)
                qCWarning(lcSpeech).noquote()
                    << (m_connectionLost ? QStringLiteral("⚠️ Sound server still unavailable: ")
                                         : QStringLiteral("⚠️ Cannot record: ")) +
                           outcome.error;
            // Tried again after the longer delay.
            continue;
        }
        // Success resets the delay for the next failure.
        m_backoff = kFirstBackoff;
        m_inventory = outcome.inventory;
        emit inventoryChanged(m_inventory);
        if (capturing && m_wantCapture) {
            // What the step recorded is what runs now, whatever moved meanwhile; a choice made
            // meanwhile is followed from here.
            if (m_connectionLost)
                qCInfo(lcSpeech).noquote()
                    << QStringLiteral("🔄 Reconnected to the sound server, recording ") +
                           outcome.target.description();
            setTarget(outcome.target);
            emit targetChanged();
            follow();
        } else if (m_wantCapture) {
            // A capture started while this read-only retry ran still follows the fresh inventory.
            follow();
        }
        m_connectionLost = false;
        break;
    }
    // Cleared only when the loop ends, so a later failure starts a new loop.
    m_reconnecting = false;
}
