#include "speech/AudioCapture.h"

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
    , m_source(std::move(source))
    , m_sources(new AudioSourceModel(this)) {
    const AudioSourceChoice choice = AudioSourceChoice::load();
    m_source->setChoice(choice);
    m_sources->setChoice(choice);
    connect(m_source.get(), &AudioSource::streamStoppedWithError, this, &AudioCapture::onStreamStopped);
    connect(m_source.get(), &AudioSource::targetChanged, this, &AudioCapture::onTargetChanged);
    connect(m_source.get(), &AudioSource::inventoryChanged, m_sources, &AudioSourceModel::setInventory);
    connect(m_sources, &AudioSourceModel::choiceMade, this, &AudioCapture::setSourceChoice);
}

AudioCapture::~AudioCapture() {
    // Ends the audio thread before the output it calls goes away.
    m_source.reset();
}

bool AudioCapture::hasStream() const {
    return m_source->hasStream();
}

void AudioCapture::setSourceChoice(const AudioSourceChoice& choice) {
    if (choice == m_sources->choice())
        return;
    choice.save();
    qCInfo(lcSpeech).noquote() << QStringLiteral("💾 Audio source saved: ") +
                                      (choice.kind == AudioSourceChoice::Kind::DefaultOutput
                                           ? AudioSourceModel::defaultOutputLabel()
                                           : choice.label);
    m_sources->setChoice(choice);
    m_source->setChoice(choice);
}

void AudioCapture::watchSources() {
    m_source->watch();
}

QCoro::Task<AudioOutputProbe> AudioCapture::queryPermission() {
    QPointer<AudioCapture> self(this);
    const AudioOutputProbe probe = co_await m_source->probe();
    if (!self)
        co_return probe;
    if (!probe.hasMonitor())
        qCWarning(lcSpeech).noquote() << QStringLiteral("⚠️ System audio unavailable: ") + probe.error;
    setHasPermission(probe.hasMonitor());
    co_return probe;
}

QCoro::Task<> AudioCapture::checkPermission() {
    QPointer<AudioCapture> self(this);
    const AudioOutputProbe probe = co_await queryPermission();
    if (!self)
        co_return;
    qCInfo(lcSpeech).noquote() << QStringLiteral("🔐 Permission status: ") +
                                      (m_hasPermission ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<> AudioCapture::requestPermission() {
    QPointer<AudioCapture> self(this);
    qCInfo(lcSpeech).noquote() << QStringLiteral("🔓 Requesting Screen Recording permission...");
    // There is no prompt to show for system audio: the request is the same query.
    QCoro::Task<AudioOutputProbe> query = queryPermission();
    const AudioOutputProbe probe = co_await std::move(query);
    const bool granted = probe.hasMonitor();
    if (!self)
        co_return;
    if (granted)
        qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Permission granted!");
    else
        qCWarning(lcSpeech).noquote()
            << QStringLiteral("⚠️ Permission dialog shown, user will click 'Open System Settings'");
    co_await checkPermission();
}

QCoro::Task<> AudioCapture::start() {
    QPointer<AudioCapture> self(this);
    const quint64 request = ++m_request;
    // Gone, or a later start or stop took over: that one has the last word.
    const auto overtaken = [&self, request] { return !self || request != self->m_request; };
    qCInfo(lcSpeech).noquote() << QStringLiteral("🎤 Starting audio capture...");
    setDelivering(false);
    setStatusMessage(tr("Starting..."));

    QCoro::Task<AudioOutputProbe> query = queryPermission();
    const AudioOutputProbe access = co_await std::move(query);
    if (overtaken())
        co_return;
    if (!access.hasMonitor()) {
        qCWarning(lcSpeech).noquote() << QStringLiteral("❌ No Screen Recording permission");
        // No permission is involved here: what is missing is the sound server or its monitor.
        setStatusMessage(access.serverReachable ? QStringLiteral("❌ ") + access.error
                                                : tr("❌ Sound server not reachable: %1").arg(access.error));
        co_return;
    }
    qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Permission granted");
    setStatusMessage(tr("Permission OK"));
    setStatusMessage(tr("Getting display..."));

    // The "display" whose audio is recorded is the default output, through its monitor; a chosen
    // device or application is found when the stream starts.
    const AudioOutputProbe output = co_await m_source->probe();
    if (overtaken())
        co_return;
    if (!output.serverReachable) {
        fail(output.error);
        co_return;
    }
    if (output.monitorSource.isEmpty()) {
        qCWarning(lcSpeech).noquote() << QStringLiteral("❌ No display found");
        setStatusMessage(tr("❌ No display found"));
        co_return;
    }
    qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Display found");

    setStatusMessage(tr("Creating stream..."));
    if (auto error = m_source->createStream()) {
        fail(*error);
        co_return;
    }
    auto streamOutput = std::make_unique<AudioStreamOutput>();
    connect(streamOutput.get(), &AudioStreamOutput::audioBuffer, this, &AudioCapture::handOver,
            Qt::DirectConnection);
    if (auto error = m_source->addStreamOutput(streamOutput.get())) {
        fail(*error);
        co_return;
    }
    // The output it replaces may be called until the new one is in place, so it lives until then.
    const std::unique_ptr<AudioStreamOutput> replaced = std::exchange(m_audioOutput, std::move(streamOutput));

    setStatusMessage(tr("Starting stream..."));
    const std::optional<QString> error = co_await m_source->startCapture();
    if (overtaken())
        co_return;
    if (error) {
        fail(*error);
        co_return;
    }
    setCapturing(true);
    showTarget(m_source->target());
    qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Audio capture started successfully");
}

QCoro::Task<> AudioCapture::stop() {
    QPointer<AudioCapture> self(this);
    qCInfo(lcSpeech).noquote() << QStringLiteral("🛑 Stopping audio capture...");
    const quint64 request = ++m_request;
    ++m_session;
    setCapturing(false);
    setDelivering(false);
    setFallingBack(false);
    setAudioLevel(0.0f);

    const bool hadStream = m_source->hasStream();
    const std::optional<QString> error = co_await m_source->stopCapture();
    if (!self)
        co_return;
    if (hadStream && error)
        qCWarning(lcSpeech).noquote() << QStringLiteral("⚠️ Error stopping: ") + *error;
    else
        qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Audio stopped");
    // Only now: until the service has stopped it may still call the output. A start made
    // meanwhile has taken the output over and keeps it until its own is in place.
    if (request == m_request)
        m_audioOutput.reset();
    // A buffer processed while stopping must not leave the meter up.
    setAudioLevel(0.0f);
}

void AudioCapture::fail(const QString& description) {
    qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Audio capture error: ") + description;
    setStatusMessage(tr("❌ Error: %1").arg(description));
}

void AudioCapture::handOver(const AudioSampleBuffer& buffer) {
    // Bounded: when the main thread falls this far behind, newer buffers are dropped.
    if (m_pendingBuffers.fetch_add(1) >= kMaxPendingBuffers) {
        m_pendingBuffers.fetch_sub(1);
        m_droppedBuffers.fetch_add(1);
        return;
    }
    const quint64 session = m_session.load();
    const auto capturedAt = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(
        this,
        [this, buffer, session, capturedAt] {
            m_pendingBuffers.fetch_sub(1);
            if (session == m_session.load())
                processAudioBuffer(buffer, capturedAt);
        },
        Qt::QueuedConnection);
}

void AudioCapture::processAudioBuffer(const AudioSampleBuffer& buffer,
                                      std::optional<std::chrono::steady_clock::time_point> capturedAt) {
    const int dropped = m_droppedBuffers.load();
    if (dropped != m_reportedDrops) {
        qCWarning(lcSpeech).noquote()
            << QStringLiteral("⚠️ Audio fell behind, %1 buffers dropped").arg(dropped - m_reportedDrops);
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

    // How long the buffer waited for the main thread: pauses are measured as the audio had them.
    MonotonicClock::Duration late{};
    if (capturedAt)
        late = std::chrono::duration_cast<MonotonicClock::Duration>(std::chrono::steady_clock::now() -
                                                                    *capturedAt);
    if (m_transcriber)
        m_transcriber->addAudioSamples(*samples, late);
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
    qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Stream stopped with error: ") + description;
    if (!m_isCapturing)
        return;
    setDelivering(false);
    setAudioLevel(0.0f);
    setStatusMessage(tr("⚠️ Audio interrupted (%1), reconnecting...").arg(description));
}

void AudioCapture::onTargetChanged() {
    const AudioCaptureTarget& target = m_source->target();
    qCInfo(lcSpeech).noquote() << QStringLiteral("🔄 Now recording ") + target.description();
    if (m_isCapturing)
        showTarget(target);
    // What was heard from the old source is a finished utterance.
    if (m_transcriber)
        m_transcriber->forceFinalize();
}

void AudioCapture::showTarget(const AudioCaptureTarget& target) {
    // Waiting for an application (or for any output at all) hears nothing: not "Listening".
    setDelivering(target.recordsSomething());
    if (!m_isDelivering)
        setAudioLevel(0.0f);
    setFallingBack(target.kind == AudioCaptureTarget::Kind::DeviceFallback);
    setStatusMessage(target.statusMessage());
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

void AudioCapture::setFallingBack(bool fallingBack) {
    if (m_isFallingBack == fallingBack)
        return;
    m_isFallingBack = fallingBack;
    emit isFallingBackChanged();
}

void AudioCapture::setAudioLevel(float level) {
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    emit audioLevelChanged();
}
