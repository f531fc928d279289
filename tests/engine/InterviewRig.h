#pragma once

#include "answers/OpenAIChat.h"
#include "answers/TranscriptionClassifier.h"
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
#include "tests/support/LiveBackend.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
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
// Audio for the transcriber is fed to it directly by the tests that need speech.
class SilentAudioSource : public AudioSource {
public:
    QCoro::Task<AudioOutputProbe> probe() override {
        co_return AudioOutputProbe{true, QStringLiteral("engine-test.monitor"), QString()};
    }
    std::optional<QString> createStream(const QString&) override {
        m_stream = true;
        return std::nullopt;
    }
    std::optional<QString> addStreamOutput(AudioStreamOutput*) override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> startCapture() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> stopCapture() override {
        m_stream = false;
        co_return std::nullopt;
    }
    bool hasStream() const override { return m_stream; }

private:
    bool m_stream = false;
};

// Plays the backend's language model for a whole interview: each classification request gets
// the verdict scripted for its transcription ("new_question" unless said otherwise), each answer
// request the next scripted answer. Routing is by content, so the order in which the two kinds
// of request arrive does not matter.
class InterviewModel : public QObject {
public:
    using Script = QList<FakeModelServer::Step>;

    explicit InterviewModel(FakeModelServer& model)
        : m_model(model) {
        connect(&m_model, &FakeModelServer::requestReceived, this, &InterviewModel::route,
                Qt::DirectConnection);
    }

    static Script answer(const QString& text) {
        const qsizetype half = text.size() / 2;
        return {FakeModelServer::fragment(text.left(half)), FakeModelServer::fragment(text.mid(half))};
    }
    // Some text, then the connection drops: the request fails after a partial answer.
    static Script failure(const QString& partial = QStringLiteral("Half an ans")) {
        return {FakeModelServer::fragment(partial), FakeModelServer::fail(20)};
    }
    // Some text, then nothing more: the answer keeps streaming until someone stops it.
    static Script stalled(const QString& partial = QStringLiteral("Still thinking")) {
        return {FakeModelServer::fragment(partial), FakeModelServer::stall()};
    }

    void setVerdict(const QString& transcription, const QString& category) {
        m_verdicts.insert(transcription, category);
    }
    void queueAnswer(const Script& script) { m_answers.append(script); }
    void queueAnswer(const QString& text) { m_answers.append(answer(text)); }
    void reset() {
        m_verdicts.clear();
        m_answers.clear();
        m_classified.clear();
        m_answerRequests.clear();
    }

    // The transcriptions the classifier asked about, in arrival order.
    const QStringList& classified() const { return m_classified; }
    // The messages of each answer request, in arrival order.
    const QList<QJsonArray>& answerRequests() const { return m_answerRequests; }
    QString lastSystemMessage() const {
        return m_answerRequests.isEmpty() ? QString() : messageText(m_answerRequests.last(), 0);
    }
    QString lastUserMessage() const {
        return m_answerRequests.isEmpty() ? QString() : messageText(m_answerRequests.last(), 1);
    }
    // Screenshots in the last answer request.
    int lastImageCount() const {
        if (m_answerRequests.isEmpty())
            return 0;
        const QJsonValue content = m_answerRequests.last().last().toObject().value(QLatin1String("content"));
        int images = 0;
        for (const QJsonValue& part : content.toArray())
            images += part.toObject().value(QLatin1String("type")).toString() == QLatin1String("image_url");
        return images;
    }

    static QString messageText(const QJsonArray& messages, int index) {
        const QJsonValue content = messages.at(index).toObject().value(QLatin1String("content"));
        if (content.isString())
            return content.toString();
        for (const QJsonValue& part : content.toArray()) {
            if (part.toObject().value(QLatin1String("type")).toString() == QLatin1String("text"))
                return part.toObject().value(QLatin1String("text")).toString();
        }
        return {};
    }

private:
    void route(const QString& path) {
        if (!path.endsWith(QLatin1String("/chat/completions")))
            return;
        const QJsonArray messages =
            m_model.requests().last().json().value(QLatin1String("messages")).toArray();
        const QString prompt = messageText(messages, messages.size() - 1);
        static const QString kHead = QStringLiteral("Current transcription: \"");
        static const QString kTail = QStringLiteral("\"\n\nClassify this transcription.");
        const qsizetype tail = prompt.lastIndexOf(kTail);
        const qsizetype head = prompt.lastIndexOf(kHead, tail);
        if (messages.size() == 1 && tail >= 0 && head >= 0) {
            const QString text = prompt.mid(head + kHead.size(), tail - head - kHead.size());
            m_classified.append(text);
            const QString verdict = m_verdicts.value(text, QStringLiteral("new_question"));
            m_model.setScript(
                answer(QStringLiteral("{\"category\": \"%1\", \"confidence\": 0.9}").arg(verdict)));
            return;
        }
        m_answerRequests.append(messages);
        m_model.setScript(m_answers.isEmpty() ? answer(QStringLiteral("A default answer."))
                                              : m_answers.takeFirst());
    }

    FakeModelServer& m_model;
    QHash<QString, QString> m_verdicts;
    QList<Script> m_answers;
    QStringList m_classified;
    QList<QJsonArray> m_answerRequests;
};

// The real backend service with the fake model behind it (answers and speech), one account, and
// per test a fresh set of services and a controller saving into its own temporary folder.
class InterviewRig {
public:
    QString startBackend() {
        m_backend.setModelTranscribes(true);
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

    // Fresh services, stores and controller; guides that would interrupt are switched off.
    void makeController() {
        destroyController();
        BackendAPIClient::setCachedJWT(m_backend.token());
        model().setErrorReply(0, {});
        model().setScript({});
        model().clearRequests();
        m_script->reset();
        QSettings().clear();

        m_sessionsDir = std::make_unique<QTemporaryDir>();
        m_chat = std::make_unique<OpenAIChat>(m_backend.client());
        m_classifier = std::make_unique<TranscriptionClassifier>(m_backend.client());
        m_transcriber = std::make_unique<WhisperTranscriber>(m_backend.client());
        m_capture = std::make_unique<AudioCapture>(std::make_unique<SilentAudioSource>());
        m_context = std::make_unique<InterviewContext>(m_backend.client());
        m_controller = std::make_unique<InterviewController>(
            m_capture.get(), m_transcriber.get(), m_chat.get(), m_context.get(), m_classifier.get(), nullptr,
            m_sessionsDir->path());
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
        return SessionManager(m_sessionsDir->path()).sessions();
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
    std::unique_ptr<InterviewContext> m_context;
    std::unique_ptr<InterviewController> m_controller;
};

} // namespace zaz::test
