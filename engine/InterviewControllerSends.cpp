// The sends the listening modes make: the CODING batch with its screenshots, and Send Now of the
// text AUTO shows. The modes themselves and their buffers are the ListeningModeMachine's.

#include "answers/OpenAIChat.h"
#include "context/ProfileManager.h"
#include "engine/ConversationModel.h"
#include "engine/EngineLog.h"
#include "engine/InterviewController.h"
#include "engine/QuestionHeuristics.h"
#include "engine/SmartContextBuilder.h"
#include "speech/ScreenshotManager.h"
#include "speech/WhisperTranscriber.h"

// The same button enters CODING through the mode machine and, once in CODING, sends the batch.
void InterviewController::handleCodingModeClick() {
    if (m_modes->activeMode() == ListeningMode::Coding)
        sendCodingBatchNow();
    else
        m_modes->enterCodingMode();
}

void InterviewController::sendCodingBatchNow() {
    // The merge has to happen before the buffer is read, otherwise text held back during editing
    // would be left out of the question.
    m_modes->mergeBeforeSending();
    const QString buffer = m_modes->codingBuffer();
    if (buffer.isEmpty() && m_modes->attachedScreenshots().isEmpty()) {
        qCWarning(lcEngine).noquote()
            << QStringLiteral("⚠️ SEND TO AI clicked but nothing to send (no text or screenshots)");
        return;
    }
    // Screenshots alone are sent with the fixed prompt "What is this?".
    const QString question = buffer.isEmpty() ? QStringLiteral("What is this?") : buffer;
    setStreamingQuestion(question);
    qCInfo(lcEngine).noquote() << QStringLiteral("🟣 CODING MODE: Sending batch to AI...");
    // Started but not awaited; the outcome is handled inside sendCodingBatch.
    sendCodingBatch(question);
}

// The question is a copy because it is used after the caller returns. The screenshots are
// snapshotted, so keepAnswer stores exactly what was sent.
QCoro::Task<> InterviewController::sendCodingBatch(QString question) {
    AnswerRequest request;
    request.question = question;
    request.isCodingMode = true;
    request.codingLanguage = preferredLanguage();
    qCInfo(lcEngine).noquote() << QStringLiteral("🔤 Using language from Settings: ") + request.codingLanguage;
    request.interviewCanon = m_interviewCanon;
    request.recentContext =
        SmartContextBuilder::buildSmartContext(m_conversation->entries(), m_projectsTracked, question);
    request.projectContext = SmartContextBuilder::buildProjectContext(m_projectsTracked);
    const QList<QImage> sent = m_modes->attachedScreenshots();
    request.images = OpenAIChat::imagesToBase64(sent);

    QCoro::Task<std::optional<GenerationOutcome>> answering = answerInConversation(std::move(request));
    const std::optional<GenerationOutcome> answered = co_await std::move(answering);
    // An empty result returns without clearing the batch and without emitting answerHandled.
    if (!answered)
        co_return;
    const GenerationOutcome outcome = *answered;
    // Completed clears the whole batch through the mode machine. Failed hands the question to the
    // editor and keeps the batch. Other outcomes only emit.
    if (outcome == GenerationOutcome::Completed) {
        keepAnswer(question, sent);
        m_modes->clearBatch();
        qCInfo(lcEngine).noquote()
            << QStringLiteral(
                   "🟣 CODING MODE: Batch sent and cleared (text + %1 screenshots), starting fresh batch")
                   .arg(sent.size());
    } else if (outcome == GenerationOutcome::Failed) {
        // The buffer and the screenshots stay for another try.
        m_editor->setLastFailedQuestion(question);
    }
    emit answerHandled(outcome);
}

void InterviewController::manualSendInAutoMode() {
    // Read before the checks, so the question that is checked is the same one that is sent. The
    // conditions match InterviewLabels::canSendNow.
    const QString question = m_modes->currentTranscription();
    if (m_modes->activeMode() != ListeningMode::Auto || question.isEmpty() || !m_streamingQuestion.isEmpty())
        return;
    setStreamingQuestion(question);
    const bool introduction = QuestionHeuristics::isIntroductionRequest(question) && !m_hasGivenIntroduction;
    if (introduction)
        qCInfo(lcEngine).noquote() << QStringLiteral("🎯 MANUAL SEND: Introduction request detected");
    sendQuestion(question, QuestionKind::Auto, introduction);
    qCInfo(lcEngine).noquote() << QStringLiteral("✅ MANUAL SEND: Sent transcription to AI");
}

void InterviewController::handleScreenshotCapture() {
    // The button is disabled while an answer is generated; a stray call changes nothing.
    if (isGenerating())
        return;
    captureScreenshot();
}

// The QPointer turns null if the controller is destroyed during the capture, so the attach step is
// skipped.
QCoro::Task<> InterviewController::captureScreenshot() {
    const QPointer<InterviewController> self(this);
    const std::optional<QImage> image = co_await m_screenshotManager->captureFullScreen();
    if (!self)
        co_return;
    if (!image) {
        qCWarning(lcEngine).noquote() << QStringLiteral("❌ Screenshot capture failed");
        co_return;
    }
    m_modes->attachScreenshot(*image);
}
