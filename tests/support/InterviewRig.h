#pragma once

#include "answers/OpenAIChat.h"
#include "answers/TranscriptionClassifier.h"
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "context/InterviewContext.h"
#include "context/ProfileManager.h"
#include "engine/ConversationModel.h"
#include "engine/InterviewController.h"
#include "history/SessionManager.h"
#include "speech/AudioCapture.h"
#include "speech/AudioSource.h"
#include "speech/WhisperTranscriber.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/InterviewModel.h"
#include "tests/support/LiveBackend.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

namespace zaz::test {

// A plain screenshot of the given size (filled, so encoders read defined pixels).
inline QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// The sound server stands in here: a monitor that is always there and never plays anything.
// Audio for the transcriber is fed to it directly by the tests that need speech. Tests can make
// it unavailable, hold a start or a stop half-way, and break and restore the stream.
class SilentAudioSource : public AudioSource {
public:
    SilentAudioSource() { setTarget(kMonitor); }

    QCoro::Task<AudioOutputProbe> probe() override {
        if (!m_unavailable.isEmpty())
            co_return AudioOutputProbe{false, QString(), m_unavailable};
        co_return AudioOutputProbe{true, QStringLiteral("engine-test.monitor"), QString()};
    }
    std::optional<QString> createStream() override {
        m_stream = true;
        return std::nullopt;
    }
    std::optional<QString> addStreamOutput(AudioStreamOutput*) override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> startCapture() override {
        QFuture<void> gate = m_startGate.future();
        co_await gate;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> stopCapture() override {
        QFuture<void> gate = m_stopGate.future();
        co_await gate;
        m_stream = false;
        co_return std::nullopt;
    }
    bool hasStream() const override { return m_stream; }

    // The server cannot be reached (an empty reason: it is back).
    void setUnavailable(const QString& reason) { m_unavailable = reason; }
    // Starts (stops) wait at the sound server until released.
    void holdStarts() { m_startGate = closed(); }
    void releaseStarts() { m_startGate.finish(); }
    void holdStops() { m_stopGate = closed(); }
    void releaseStops() { m_stopGate.finish(); }
    // The running stream breaks, or comes back.
    void breakStream(const QString& description) { emit streamStoppedWithError(description); }
    void restoreStream() { moveTo(kMonitor); }
    // Capture moves on by itself (the chosen device went away, the application stopped playing).
    void moveTo(const AudioCaptureTarget& target) {
        setTarget(target);
        emit targetChanged();
    }

    static inline const AudioCaptureTarget kMonitor{AudioCaptureTarget::Kind::DefaultOutput,
                                                    QStringLiteral("engine-test.monitor"), std::nullopt,
                                                    QString()};

private:
    static QPromise<void> closed() {
        QPromise<void> gate;
        gate.start();
        return gate;
    }
    static QPromise<void> open() {
        QPromise<void> gate = closed();
        gate.finish();
        return gate;
    }

    bool m_stream = false;
    QString m_unavailable;
    QPromise<void> m_startGate = open();
    QPromise<void> m_stopGate = open();
};

// The real backend service with the fake model behind it (answers and speech), one account, and
// per test a fresh set of services and a controller saving into its own temporary folder.
class InterviewRig {
public:
    // Speech goes to the fake model unless `modelTranscribes` is false (the service's pocketsphinx).
    QString startBackend(bool modelTranscribes = true) {
        m_backend.setModelTranscribes(modelTranscribes);
        const QString problem = m_backend.start(QStringLiteral("eng"));
        if (m_backend.hasModel())
            m_script = std::make_unique<InterviewModel>(m_backend.model());
        return problem;
    }

    void stopBackend() {
        destroyController();
        m_backend.stop();
        m_script.reset();
    }

    // Fresh services, stores and controller; guides that would interrupt are switched off. The
    // transcriber runs on `clock` when one is given, else on the steady clock.
    // With an auth manager the controller follows its sign-in state.
    void makeController(MonotonicClock* clock = nullptr, AuthManager* authManager = nullptr) {
        destroyController();
        m_backend.beginTest();
        m_script->reset();
        QSettings().clear();

        m_sessionsDir = std::make_unique<QTemporaryDir>();
        m_chat = std::make_unique<OpenAIChat>(m_backend.client());
        m_classifier = std::make_unique<TranscriptionClassifier>(m_backend.client());
        m_transcriber = clock ? std::make_unique<WhisperTranscriber>(m_backend.client(), clock)
                              : std::make_unique<WhisperTranscriber>(m_backend.client());
        auto source = std::make_unique<SilentAudioSource>();
        m_source = source.get();
        m_capture = std::make_unique<AudioCapture>(std::move(source));
        m_context = std::make_unique<InterviewContext>(m_backend.client());
        m_controller = std::make_unique<InterviewController>(
            m_capture.get(), m_transcriber.get(), m_chat.get(), m_context.get(), m_classifier.get(),
            authManager, m_sessionsDir->path());
        m_controller->profileManager()->setNeverShowAutoIntro(true);
        m_controller->profileManager()->setNeverShowHoldIntro(true);
        m_controller->profileManager()->setNeverShowCodingGuide(true);
        m_controller->setupView();
    }

    void destroyController() {
        if (m_chat)
            m_chat->clear();
        m_controller.reset();
        m_context.reset();
        m_capture.reset();
        m_source = nullptr;
        m_transcriber.reset();
        m_classifier.reset();
        m_chat.reset();
        m_sessionsDir.reset();
        // Let cancelled requests and their streams wind down before the next test.
        if (m_backend.hasModel())
            (void)QTest::qWaitFor([this]() { return model().openStreams() == 0; }, 5000);
    }

    // Starts a live session through the Start button and waits for the capture to come up.
    bool startSession() {
        m_controller->toggleSession();
        return QTest::qWaitFor([this]() { return !m_controller->isStartingSession(); }, 5000) &&
               m_controller->isInterviewActive();
    }

    // One finished transcription, routed and (when sent) answered before this returns.
    void hear(const QString& text) { awaitTask(m_controller->processTranscription(text)); }

    // Waits for the queued autosave of the last answer.
    int sessionFileCount() {
        QCoreApplication::processEvents();
        return int(QDir(m_sessionsDir->path()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
    }
    QList<InterviewSession> savedSessions() {
        QCoreApplication::processEvents();
        SessionManager store(m_sessionsDir->path());
        if (!QTest::qWaitFor([&] { return !store.isLoading(); }, 10000))
            return {};
        return store.sessions();
    }

    // Loud enough to be speech, then the transcriber holds it until it is finalized.
    void speak(double seconds = 0.5) {
        std::vector<float> samples(size_t(48000 * seconds));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
        for (size_t from = 0; from < samples.size(); from += 4800) {
            const size_t count = std::min<size_t>(4800, samples.size() - from);
            m_transcriber->addAudioSamples(std::span<const float>(samples.data() + from, count));
        }
    }

    InterviewController& controller() { return *m_controller; }
    AudioCapture& capture() { return *m_capture; }
    SilentAudioSource& audioSource() { return *m_source; }
    BackendAPIClient* client() { return m_backend.client(); }
    OpenAIChat& chat() { return *m_chat; }
    WhisperTranscriber& transcriber() { return *m_transcriber; }
    InterviewContext& context() { return *m_context; }
    FakeModelServer& model() { return m_backend.model(); }
    InterviewModel& script() { return *m_script; }
    QString sessionsPath() const { return m_sessionsDir->path(); }
    const QList<ConversationEntry>& entries() { return m_controller->conversationEntries(); }

private:
    LiveBackend m_backend;
    std::unique_ptr<InterviewModel> m_script;

    std::unique_ptr<QTemporaryDir> m_sessionsDir;
    std::unique_ptr<OpenAIChat> m_chat;
    std::unique_ptr<TranscriptionClassifier> m_classifier;
    std::unique_ptr<WhisperTranscriber> m_transcriber;
    std::unique_ptr<AudioCapture> m_capture;
    SilentAudioSource* m_source = nullptr; // owned by m_capture
    std::unique_ptr<InterviewContext> m_context;
    std::unique_ptr<InterviewController> m_controller;
};

} // namespace zaz::test
