#include "speech/AudioCapture.h"

#include "log/Log.h"
#include "speech/AudioSource.h"
#include "speech/AudioSourceFactory.h"
#include "speech/AudioStreamOutput.h"
#include "speech/SpeechLog.h"
#include "speech/WhisperTranscriber.h"

#include <algorithm>
#include <cmath>
#include <cstring>

AudioCapture::AudioCapture(QObject* parent)
    : AudioCapture(createSystemAudioSource(), parent) {}

AudioCapture::AudioCapture(std::unique_ptr<AudioSource> source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source)) {
    connect(m_source.get(), &AudioSource::streamStoppedWithError, this, &AudioCapture::onStreamStopped);
    connect(m_source.get(), &AudioSource::defaultOutputChanged, this, &AudioCapture::onDefaultOutputChanged);
    connect(m_source.get(), &AudioSource::streamResumed, this, &AudioCapture::onStreamResumed);
}

AudioCapture::~AudioCapture() {
    // Ends the audio thread before the output it calls goes away.
    m_source.reset();
}

bool AudioCapture::hasStream() const {
    return m_source->hasStream();
}

QCoro::Task<AudioOutputProbe> AudioCapture::queryPermission() {
    QPointer<AudioCapture> self(this);
    const AudioOutputProbe probe = co_await m_source->probe();
    if (!self)
        co_return probe;
    if (!probe.hasMonitor())
        zlog::warning(lcSpeech(), QStringLiteral("⚠️ System audio unavailable: ") + probe.error);
    setHasPermission(probe.hasMonitor());
    co_return probe;
}

QCoro::Task<> AudioCapture::checkPermission() {
    QPointer<AudioCapture> self(this);
    // Named values across the await: GCC 12 may destroy temporaries of a co_await twice.
    QCoro::Task<AudioOutputProbe> query = queryPermission();
    const AudioOutputProbe probe = co_await std::move(query);
    if (!self)
        co_return;
    zlog::info(lcSpeech(), QStringLiteral("🔐 Permission status: ") +
                               (m_hasPermission ? QStringLiteral("true") : QStringLiteral("false")));
    // A query alone keeps no connection open (unless a start is using it).
    if (!m_source->hasStream() && m_startsInFlight == 0)
        co_await m_source->stopCapture();
}

QCoro::Task<> AudioCapture::requestPermission() {
    QPointer<AudioCapture> self(this);
    zlog::info(lcSpeech(), QStringLiteral("🔓 Requesting Screen Recording permission..."));
    // There is no prompt to show for system audio: the request is the same query.
    QCoro::Task<AudioOutputProbe> query = queryPermission();
    const AudioOutputProbe probe = co_await std::move(query);
    const bool granted = probe.hasMonitor();
    if (!self)
        co_return;
    if (granted)
        zlog::info(lcSpeech(), QStringLiteral("✅ Permission granted!"));
    else
        zlog::warning(
            lcSpeech(),
            QStringLiteral("⚠️ Permission dialog shown, user will click 'Open System Settings'"));
    co_await checkPermission();
}

QCoro::Task<> AudioCapture::start() {
    // Counted while it runs, so a permission query does not close the connection under it.
    struct InFlight {
        QPointer<AudioCapture> capture;
        explicit InFlight(AudioCapture* c)
            : capture(c) {
            ++c->m_startsInFlight;
        }
        ~InFlight() {
            if (capture)
                --capture->m_startsInFlight;
        }
    } inFlight(this);
    QPointer<AudioCapture> self(this);
    zlog::info(lcSpeech(), QStringLiteral("🎤 Starting audio capture..."));
    setDelivering(false);
    setStatusMessage(QStringLiteral("Starting..."));

    QCoro::Task<AudioOutputProbe> query = queryPermission();
    const AudioOutputProbe access = co_await std::move(query);
    if (!self)
        co_return;
    if (!access.hasMonitor()) {
        zlog::warning(lcSpeech(), QStringLiteral("❌ No Screen Recording permission"));
        // No permission is involved here: what is missing is the sound server or its monitor.
        setStatusMessage(access.serverReachable
                             ? QStringLiteral("❌ ") + access.error
                             : QStringLiteral("❌ Sound server not reachable: ") + access.error);
        if (!m_source->hasStream() && m_startsInFlight == 1)
            co_await m_source->stopCapture();
        co_return;
    }
    zlog::info(lcSpeech(), QStringLiteral("✅ Permission granted"));
    setStatusMessage(QStringLiteral("Permission OK"));
    setStatusMessage(QStringLiteral("Getting display..."));

    // The "display" whose audio is recorded is the default output, through its monitor.
    const AudioOutputProbe output = co_await m_source->probe();
    if (!self)
        co_return;
    if (!output.serverReachable) {
        fail(output.error);
        co_return;
    }
    if (output.monitorSource.isEmpty()) {
        zlog::warning(lcSpeech(), QStringLiteral("❌ No display found"));
        setStatusMessage(QStringLiteral("❌ No display found"));
        co_return;
    }
    zlog::info(lcSpeech(), QStringLiteral("✅ Display found"));

    setStatusMessage(QStringLiteral("Creating stream..."));
    if (auto error = m_source->createStream(output.monitorSource)) {
        fail(*error);
        co_return;
    }
    // Registered before it replaces an earlier output, which the service may still be calling.
    auto streamOutput =
        std::make_unique<AudioStreamOutput>([this](const AudioSampleBuffer& buffer) { handOver(buffer); });
    if (auto error = m_source->addStreamOutput(streamOutput.get())) {
        fail(*error);
        co_return;
    }
    m_audioOutput = std::move(streamOutput);

    setStatusMessage(QStringLiteral("Starting stream..."));
    const std::optional<QString> error = co_await m_source->startCapture();
    if (!self)
        co_return;
    if (error) {
        fail(*error);
        co_return;
    }
    setCapturing(true);
    setDelivering(true);
    setStatusMessage(QStringLiteral("✅ Listening to audio!"));
    zlog::info(lcSpeech(), QStringLiteral("✅ Audio capture started successfully"));
}

QCoro::Task<> AudioCapture::stop() {
    QPointer<AudioCapture> self(this);
    zlog::info(lcSpeech(), QStringLiteral("🛑 Stopping audio capture..."));
    ++m_session;
    setCapturing(false);
    setDelivering(false);
    setAudioLevel(0.0f);

    const bool hadStream = m_source->hasStream();
    const std::optional<QString> error = co_await m_source->stopCapture();
    if (!self)
        co_return;
    if (hadStream && error)
        zlog::warning(lcSpeech(), QStringLiteral("⚠️ Error stopping: ") + *error);
    else
        zlog::info(lcSpeech(), QStringLiteral("✅ Audio stopped"));
    // Only now: until the service has stopped it may still call the output.
    m_audioOutput.reset();
    // A buffer processed while stopping must not leave the meter up.
    setAudioLevel(0.0f);
}

void AudioCapture::fail(const QString& description) {
    zlog::warning(lcSpeech(), QStringLiteral("❌ Audio capture error: ") + description);
    setStatusMessage(QStringLiteral("❌ Error: ") + description);
}

void AudioCapture::handOver(const AudioSampleBuffer& buffer) {
    // Bounded: when the main thread falls this far behind, newer buffers are dropped.
    if (m_pendingBuffers.fetch_add(1) >= kMaxPendingBuffers) {
        m_pendingBuffers.fetch_sub(1);
        m_droppedBuffers.fetch_add(1);
        return;
    }
    const quint64 session = m_session.load();
    QMetaObject::invokeMethod(
        this,
        [this, buffer, session] {
            m_pendingBuffers.fetch_sub(1);
            if (session == m_session.load())
                processAudioBuffer(buffer);
        },
        Qt::QueuedConnection);
}

void AudioCapture::processAudioBuffer(const AudioSampleBuffer& buffer) {
    const int dropped = m_droppedBuffers.load();
    if (dropped != m_reportedDrops) {
        zlog::warning(
            lcSpeech(),
            QStringLiteral("⚠️ Audio fell behind, %1 buffers dropped").arg(dropped - m_reportedDrops));
        m_reportedDrops = dropped;
    }

    const std::optional<std::vector<float>> samples = convertToPCMBuffer(buffer);
    if (!samples || samples->empty())
        return;
    float sum = 0.0f;
    for (const float s : *samples)
        sum += s * s;
    const float level = std::sqrt(sum / float(samples->size())) * 10.0f;
    // NaN samples give no reading rather than a broken meter.
    setAudioLevel(std::isnan(level) ? 0.0f : std::min(level, 1.0f));

    if (m_transcriber)
        m_transcriber->addAudioSamples(*samples);
}

std::optional<std::vector<float>> AudioCapture::convertToPCMBuffer(const AudioSampleBuffer& buffer) {
    if (buffer.channels < 1 || buffer.sampleRate <= 0)
        return std::nullopt;
    const qsizetype frameBytes = buffer.bytesPerFrame();
    const qsizetype frames = buffer.bytes.size() / frameBytes;
    if (frames == 0)
        return std::nullopt;

    std::vector<float> channel0(static_cast<size_t>(frames));
    const char* data = buffer.bytes.constData();
    if (buffer.format == AudioSampleBuffer::SampleFormat::Float32) {
        for (qsizetype i = 0; i < frames; ++i)
            std::memcpy(&channel0[size_t(i)], data + i * frameBytes, sizeof(float));
    } else {
        for (qsizetype i = 0; i < frames; ++i) {
            std::int16_t v;
            std::memcpy(&v, data + i * frameBytes, sizeof v);
            channel0[size_t(i)] = float(v) / 32768.0f;
        }
    }
    return channel0;
}

void AudioCapture::onStreamStopped(const QString& description) {
    // The stream keeps counting as running until stop; the source reconnects on its own. Until
    // it has, the status says that nothing is being heard.
    zlog::warning(lcSpeech(), QStringLiteral("❌ Stream stopped with error: ") + description);
    if (!m_isCapturing)
        return;
    setDelivering(false);
    setAudioLevel(0.0f);
    setStatusMessage(QStringLiteral("⚠️ Audio interrupted (") + description +
                     QStringLiteral("), reconnecting..."));
}

void AudioCapture::onStreamResumed(const QString& monitorSource) {
    if (!m_isCapturing)
        return;
    zlog::info(lcSpeech(), QStringLiteral("✅ Listening again to ") + monitorSource);
    setDelivering(true);
    setStatusMessage(QStringLiteral("✅ Listening to audio!"));
}

void AudioCapture::onDefaultOutputChanged(const QString& monitorSource) {
    zlog::info(lcSpeech(), QStringLiteral("🔄 Now recording ") + monitorSource);
    // What was heard on the old output is a finished utterance.
    if (m_transcriber)
        m_transcriber->forceFinalize();
}

void AudioCapture::setStatusMessage(const QString& message) {
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    emit statusMessageChanged();
}

void AudioCapture::setHasPermission(bool granted) {
    if (m_hasPermission == granted)
        return;
    m_hasPermission = granted;
    emit hasPermissionChanged();
}

void AudioCapture::setCapturing(bool capturing) {
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    emit isCapturingChanged();
}

void AudioCapture::setDelivering(bool delivering) {
    if (m_isDelivering == delivering)
        return;
    m_isDelivering = delivering;
    emit isDeliveringChanged();
}

void AudioCapture::setAudioLevel(float level) {
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    emit audioLevelChanged();
}
