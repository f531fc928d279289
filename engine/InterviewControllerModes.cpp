// The listening modes of the interview controller: AUTO, HOLD and CODING, the CODING buffer and
// its screenshots, and Send Now.

#include "answers/OpenAIChat.h"
#include "context/ProfileManager.h"
#include "engine/ConversationModel.h"
#include "engine/EngineLog.h"
#include "engine/InterviewController.h"
#include "engine/QuestionHeuristics.h"
#include "engine/SmartContextBuilder.h"
#include "speech/ScreenshotManager.h"
#include "speech/WhisperTranscriber.h"

#include <QBuffer>

namespace {

// Height in pixels that thumbnails are scaled down to; a screenshot no taller than this keeps its
// own size, so a 1920x1080 capture becomes about 213x120 while a 100-pixel-high image is encoded
// unchanged.
constexpr int kThumbnailHeight = 120;

// A small PNG as a data URL, which a QML Image shows without an image provider.
QString thumbnailUrl(const QImage& image) {
    // The PNG is written into an in-memory byte array through a QBuffer, so nothing touches the
    // disk.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QImage small = image.height() > kThumbnailHeight
                             ? image.scaledToHeight(kThumbnailHeight, Qt::SmoothTransformation)
                             : image;
    // A failed encode yields an empty string rather than skipping the entry, so the thumbnail list
    // stays as long as the screenshot list.
    if (!small.save(&buffer, "PNG"))
        return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

// Delegates with fromHold false, which changes only the wording of the log line.
void InterviewController::handleAutoModeClick() {
    returnToAuto(false);
}

// Clears the HOLD lock, the pending HOLD finalization and the shown transcription, so nothing left
// over from HOLD or CODING lingers in AUTO. The coding buffer is deliberately left alone, so text
// gathered in CODING survives the switch.
void InterviewController::returnToAuto(bool fromHold) {
    setActiveMode(ListeningMode::Auto);
    insertModeUsed(ListeningMode::Auto);
    setHoldModeLocked(false);
    setHoldFinalizationPending(false);
    setCurrentTranscription(QString());
    // Only picks the log message; the buffer itself is not touched here.
    const bool bufferKept = !m_codingBuffer.isEmpty();
    if (fromHold)
        qCInfo(lcEngine).noquote() << (bufferKept
                                           ? QStringLiteral(
                                                 "🟢 Resumed AUTO MODE from HOLD (coding buffer preserved)")
                                           : QStringLiteral("🟢 Resumed AUTO MODE from HOLD"));
    else
        qCInfo(lcEngine).noquote() << (bufferKept ? QStringLiteral(
                                                        "✅ Switched to AUTO MODE (coding buffer preserved)")
                                                  : QStringLiteral("✅ Switched to AUTO MODE"));
}

// Acts as a toggle: a click while in HOLD resumes AUTO. Otherwise HOLD starts at once only if the
// profile opted out of the introduction. If not, this call just raises the HOLD introduction, and
// HOLD begins later in confirmHoldIntro.
void InterviewController::handleHoldModeClick() {
    if (m_activeMode == ListeningMode::Hold) {
        returnToAuto(true);
        return;
    }
    if (m_profileManager->neverShowHoldIntro()) {
        activateHoldMode();
        return;
    }
    // The arguments are, in order, the AUTO intro, the HOLD intro, the coding guide and the
    // seen-coding-guide flag; only the HOLD intro changes here.
    setGuides(m_showAutoIntro, true, m_showCodingGuide, m_hasSeenCodingGuideThisSession);
}

// Called from the HOLD introduction. It hides the introduction and enters HOLD whether or not the
// choice to skip it is stored.
void InterviewController::confirmHoldIntro(bool neverShowAgain) {
    if (neverShowAgain)
        m_profileManager->setNeverShowHoldIntro(true);
    setGuides(m_showAutoIntro, false, m_showCodingGuide, m_hasSeenCodingGuideThisSession);
    activateHoldMode();
}

void InterviewController::activateHoldMode() {
    setActiveMode(ListeningMode::Hold);
    insertModeUsed(ListeningMode::Hold);
    // The pending flag is set before the transcriber is told to finalize, so it is already in
    // place when the finalized text comes back. With no transcriber the mode still switches.
    setHoldFinalizationPending(true);
    if (m_transcriber)
        m_transcriber->forceFinalize();
    qCInfo(lcEngine).noquote() << QStringLiteral("🟠 HOLD MODE: Forced finalization of buffered audio");
}

// One button serves both purposes: it enters CODING, and once in CODING it sends the batch.
void InterviewController::handleCodingModeClick() {
    if (m_activeMode == ListeningMode::Coding)
        sendCodingBatchNow();
    else
        enterCodingMode();
}

// Moves any pending AUTO transcription into the coding buffer unless it is filler. In both cases
// the transcription is cleared, so it is not shown or sent again from another mode.
void InterviewController::enterCodingMode() {
    setActiveMode(ListeningMode::Coding);
    insertModeUsed(ListeningMode::Coding);
    setHoldModeLocked(false);
    setHoldFinalizationPending(false);

    const QString current = m_currentTranscription;
    if (!current.isEmpty()) {
        if (QuestionHeuristics::isFillerPhrase(current)) {
            qCInfo(lcEngine).noquote()
                << QStringLiteral("🟣 CODING MODE: Discarded filler from currentTranscription - \"%1\"")
                       .arg(current);
        } else {
            // Works on a copy and hands the result to setCodingBuffer, so the member changes only
            // through its setter.
            QString buffer = m_codingBuffer;
            appendCodingText(buffer, current);
            setCodingBuffer(buffer);
            qCInfo(lcEngine).noquote()
                << QStringLiteral("🟣 CODING MODE: Moved currentTranscription to buffer - \"%1\"")
                       .arg(current);
        }
        setCurrentTranscription(QString());
    }

    // The guide appears at most once per session unless dismissed for good. The fourth argument
    // marks it seen, so re-entering CODING does not raise it again.
    if (!m_profileManager->neverShowCodingGuide() && !m_hasSeenCodingGuideThisSession)
        setGuides(m_showAutoIntro, m_showHoldIntro, true, true);
    qCInfo(lcEngine).noquote() << QStringLiteral("🟣 Switched to CODING MODE");
}

void InterviewController::dismissCodingGuide(bool neverShowAgain) {
    if (neverShowAgain)
        m_profileManager->setNeverShowCodingGuide(true);
    // Hides the guide but leaves the seen flag set, so it stays hidden for the rest of the
    // session.
    setGuides(m_showAutoIntro, m_showHoldIntro, false, m_hasSeenCodingGuideThisSession);
}

// Incoming text held back while the buffer was edited is merged first, so it is part of what is
// sent.
void InterviewController::sendCodingBatchNow() {
    if (!m_incomingTranscriptions.isEmpty())
        mergeIncoming(QStringLiteral("🔄 Merged incoming transcriptions before sending"));
    if (m_codingBuffer.isEmpty() && m_attachedScreenshots.isEmpty()) {
        qCWarning(lcEngine).noquote()
            << QStringLiteral("⚠️ SEND TO AI clicked but nothing to send (no text or screenshots)");
        return;
    }
    // A batch of screenshots with no text still gets a question: the fixed prompt "What is this?".
    const QString question = m_codingBuffer.isEmpty() ? QStringLiteral("What is this?") : m_codingBuffer;
    setStreamingQuestion(question);
    qCInfo(lcEngine).noquote() << QStringLiteral("🟣 CODING MODE: Sending batch to AI...");
    // The coroutine is started but not awaited; its outcome is handled inside sendCodingBatch.
    sendCodingBatch(question);
}

// The question is taken by value because the coroutine keeps using it after the caller returns.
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
    // A snapshot of the screenshots is taken, so keepAnswer records exactly the images that went
    // into this request.
    const QList<QImage> sent = m_attachedScreenshots;
    request.images = OpenAIChat::imagesToBase64(sent);

    QCoro::Task<std::optional<GenerationOutcome>> answering = answerInConversation(std::move(request));
    const std::optional<GenerationOutcome> answered = co_await std::move(answering);
    // An empty result ends the coroutine without clearing anything and without emitting
    // answerHandled.
    if (!answered)
        co_return;
    const GenerationOutcome outcome = *answered;
    // Only Completed clears the buffer, the incoming text and the screenshots. Failed keeps them
    // and records the question. Any other outcome changes nothing and only emits the signal.
    if (outcome == GenerationOutcome::Completed) {
        keepAnswer(question, sent);
        setCodingBuffer(QString());
        setIncomingTranscriptions(QString());
        setAttachedScreenshots({});
        qCInfo(lcEngine).noquote()
            << QStringLiteral(
                   "🟣 CODING MODE: Batch sent and cleared (text + %1 screenshots), starting fresh batch")
                   .arg(sent.size());
    } else if (outcome == GenerationOutcome::Failed) {
        // The buffer and the screenshots stay for another try.
        setLastFailedQuestion(question);
    }
    emit answerHandled(outcome);
}

// Repeated calls with the same value do nothing. When editing ends, text that arrived during the
// edit is merged in, so it stays out of the buffer while the user is typing.
void InterviewController::setEditingBuffer(bool editing) {
    if (m_isEditingBuffer == editing)
        return;
    m_isEditingBuffer = editing;
    emit isEditingBufferChanged();
    if (!editing && !m_incomingTranscriptions.isEmpty())
        mergeIncoming(QStringLiteral("🔄 Auto-merged incoming transcriptions"));
}

// With nothing incoming this returns early and logs nothing.
void InterviewController::mergeIncomingTranscriptions() {
    if (m_incomingTranscriptions.isEmpty())
        return;
    mergeIncoming(QStringLiteral("✅ Manual merge completed"));
}

void InterviewController::mergeIncoming(const QString& logLine) {
    // Plain concatenation with no separator: a buffer "A" with incoming "B" becomes "AB".
    setCodingBuffer(m_codingBuffer + m_incomingTranscriptions);
    setIncomingTranscriptions(QString());
    qCInfo(lcEngine).noquote() << logLine;
}

// Sends only in AUTO, only with heard text and only while no question streams. These are the same
// three conditions InterviewLabels::canSendNow reports.
void InterviewController::manualSendInAutoMode() {
    if (m_activeMode != ListeningMode::Auto || m_currentTranscription.isEmpty() ||
        !m_streamingQuestion.isEmpty())
        return;
    const QString question = m_currentTranscription;
    setStreamingQuestion(question);
    // An introduction is flagged only if none has been given yet, so a repeated request is sent as
    // an ordinary question.
    const bool introduction = QuestionHeuristics::isIntroductionRequest(question) && !m_hasGivenIntroduction;
    if (introduction)
        qCInfo(lcEngine).noquote() << QStringLiteral("🎯 MANUAL SEND: Introduction request detected");
    sendQuestion(question, QuestionKind::Auto, introduction);
    qCInfo(lcEngine).noquote() << QStringLiteral("✅ MANUAL SEND: Sent transcription to AI");
}

// ---------------------------------------------------------------- screenshots

void InterviewController::handleScreenshotCapture() {
    // The button is disabled while an answer is generated; a stray call changes nothing.
    if (isGenerating())
        return;
    // Started and not awaited; the result arrives asynchronously in captureScreenshot.
    captureScreenshot();
}

QCoro::Task<> InterviewController::captureScreenshot() {
    // The controller may be destroyed while the capture is awaited. The QPointer becomes null in
    // that case, so members are not touched afterwards.
    const QPointer<InterviewController> self(this);
    const std::optional<QImage> image = co_await m_screenshotManager->captureFullScreen();
    if (!self)
        co_return;
    if (!image) {
        qCWarning(lcEngine).noquote() << QStringLiteral("❌ Screenshot capture failed");
        co_return;
    }
    attachScreenshot(*image);
}

// Builds a new list and goes through setAttachedScreenshots, so the thumbnails and labels are
// rebuilt along with it.
void InterviewController::attachScreenshot(const QImage& image) {
    QList<QImage> images = m_attachedScreenshots;
    images.append(image);
    setAttachedScreenshots(images);
    qCInfo(lcEngine).noquote() << QStringLiteral("📸 Screenshot captured and attached (total: %1)")
                                      .arg(m_attachedScreenshots.size());
}

void InterviewController::removeScreenshot(int index) {
    // An out-of-range index is ignored quietly.
    if (index < 0 || index >= m_attachedScreenshots.size())
        return;
    QList<QImage> images = m_attachedScreenshots;
    images.removeAt(index);
    setAttachedScreenshots(images);
    qCInfo(lcEngine).noquote()
        << QStringLiteral("🗑️ Screenshot removed (remaining: %1)").arg(m_attachedScreenshots.size());
}

// Only raises the confirmation; the clearing happens in clearBufferAndScreenshots.
void InterviewController::requestClearBuffer() {
    setShowClearBufferConfirmation(true);
}

void InterviewController::cancelClearBuffer() {
    setShowClearBufferConfirmation(false);
}

// Hides the confirmation and empties all three parts of the batch together.
void InterviewController::clearBufferAndScreenshots() {
    setShowClearBufferConfirmation(false);
    setCodingBuffer(QString());
    setIncomingTranscriptions(QString());
    setAttachedScreenshots({});
    qCInfo(lcEngine).noquote() << QStringLiteral(
        "🗑️ Buffer, incoming transcriptions, and screenshots cleared");
}

void InterviewController::setAttachedScreenshots(const QList<QImage>& images) {
    // Skips only the case where both lists are empty, which avoids a signal when clearing nothing.
    // Any other call rebuilds every thumbnail and emits, even if the list is unchanged.
    if (images.isEmpty() && m_attachedScreenshots.isEmpty())
        return;
    m_attachedScreenshots = images;
    m_thumbnails.clear();
    // Thumbnails are rebuilt in the same order as the screenshots, so index i of each refers to
    // the same image, which removeScreenshot relies on.
    for (const QImage& image : images)
        m_thumbnails.append(thumbnailUrl(image));
    emit attachedScreenshotsChanged();
    // The labels are refreshed directly, so the screenshot button's count follows the new list.
    m_labels->refresh();
}
