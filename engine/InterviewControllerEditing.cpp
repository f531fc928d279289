// Editing the conversation: the streaming row's Stop, Edit and Delete, the last entry's edit and
// delete, regeneration and Retry. A regeneration or retry records its pair only when the answer
// completed; a regeneration that does not complete puts the entry it replaced back, and its
// Retry (or a new edit of it) replaces that entry rather than adding a second one.

#include "answers/OpenAIChat.h"
#include "engine/ConversationModel.h"
#include "engine/EngineLog.h"
#include "engine/InterviewController.h"
#include "engine/SmartContextBuilder.h"

#include <utility>

void InterviewController::stopStreaming() {
    deleteStreamingQuestion();
}

void InterviewController::editStreamingQuestion() {
    qCInfo(lcEngine).noquote() << QStringLiteral("✏️ Edit clicked - stopping generation");
    nextRequest();
    if (m_aiChat)
        m_aiChat->clear();
    setEditedQuestion(m_streamingQuestion.isEmpty() ? m_lastFailedQuestion : m_streamingQuestion);
    m_editOrigin = EditOrigin::StreamingRow;
    setEditingLastQuestion(true);
}

void InterviewController::deleteStreamingQuestion() {
    qCInfo(lcEngine).noquote() << QStringLiteral("🗑 Delete clicked - removing streaming Q&A");
    nextRequest();
    if (m_aiChat)
        m_aiChat->clear();
    setStreamingQuestion(QString());
    setEditingLastQuestion(false);
    setEditedQuestion(QString());
    // The row and its Retry are gone with it.
    setLastFailedQuestion(QString());
}

void InterviewController::editLastQuestion() {
    if (m_conversation->isEmpty())
        return;
    setEditedQuestion(m_conversation->last().question);
    m_editOrigin = EditOrigin::LastEntry;
    setEditingLastQuestion(true);
}

void InterviewController::cancelEdit() {
    setEditingLastQuestion(false);
}

void InterviewController::submitEdit() {
    if (m_editOrigin == EditOrigin::StreamingRow)
        regenerateStreamingQuestion();
    else
        regenerateLastAnswer();
}

AnswerRequest InterviewController::repeatRequest(const QString& question) const {
    AnswerRequest request;
    request.question = question;
    request.recentContext =
        SmartContextBuilder::buildSmartContext(m_conversation->entries(), m_projectsTracked, question);
    request.projectContext = SmartContextBuilder::buildProjectContext(m_projectsTracked);
    request.interviewCanon = m_interviewCanon;
    if (m_modes->activeMode() == ListeningMode::Coding) {
        request.isCodingMode = true;
        request.codingLanguage = preferredLanguage();
    }
    return request;
}

void InterviewController::regenerateLastAnswer() {
    const QString question = m_editedQuestion;
    if (m_conversation->isEmpty() || question.trimmed().isEmpty())
        return;
    const int row = m_conversation->count() - 1;
    startRegeneration(question, ReplacedEntry{row, m_conversation->takeLast()});
}

void InterviewController::startRegeneration(const QString& question, ReplacedEntry replaced) {
    setStreamingQuestion(question);
    setEditingLastQuestion(false);
    setRegenerating(true);
    qCInfo(lcEngine).noquote() << QStringLiteral("🔄 Regenerating edited question: '%1' with %2 screenshot(s)")
                                      .arg(question)
                                      .arg(replaced.entry.screenshots.size());
    const QList<QImage> screenshots = replaced.entry.screenshots;
    runRegeneration(question, screenshots, std::move(replaced));
}

void InterviewController::regenerateStreamingQuestion() {
    const QString question = m_editedQuestion;
    if (question.trimmed().isEmpty())
        return;
    // An edit of a regeneration that failed still replaces the entry it was meant to replace.
    if (std::optional<ReplacedEntry> replaced = takeFailedReplacement(m_lastFailedQuestion)) {
        setLastFailedQuestion(QString());
        startRegeneration(question, std::move(*replaced));
        return;
    }
    setStreamingQuestion(question);
    setEditingLastQuestion(false);
    setRegenerating(true);
    qCInfo(lcEngine).noquote() << QStringLiteral(
                                      "🔄 Regenerating streaming question: '%1' with %2 screenshots")
                                      .arg(question)
                                      .arg(m_modes->attachedScreenshotCount());
    runRegeneration(question, m_modes->attachedScreenshots(), std::nullopt);
}

std::optional<InterviewController::ReplacedEntry>
InterviewController::takeFailedReplacement(const QString& question) {
    std::optional<FailedReplacement> failed = std::exchange(m_failedReplacement, std::nullopt);
    if (!failed || failed->question != question)
        return std::nullopt;
    // Only the very entry that was put back, where it was put back: the user may have deleted it.
    const int row = failed->replaced.row;
    const QList<ConversationEntry>& entries = m_conversation->entries();
    if (row < 0 || row >= entries.size())
        return std::nullopt;
    const ConversationEntry& entry = entries.at(row);
    const ConversationEntry& expected = failed->replaced.entry;
    if (entry.question != expected.question || entry.answer != expected.answer ||
        entry.timestamp != expected.timestamp)
        return std::nullopt;
    m_conversation->takeAt(row);
    return failed->replaced;
}

void InterviewController::restoreReplaced(const std::optional<ReplacedEntry>& replaced, quint64 serial) {
    if (replaced && serial == m_conversationSerial)
        m_conversation->insert(replaced->row, replaced->entry);
}

QCoro::Task<> InterviewController::runRegeneration(QString question, QList<QImage> screenshots,
                                                   std::optional<ReplacedEntry> replaced) {
    const quint64 serial = m_conversationSerial;
    const quint64 requestSerial = nextRequest();
    const QPointer<InterviewController> self(this);

    // The stopped generation ends (and whoever waited for it has heard so) before the new one starts.
    if (const QPointer<OpenAIChat> chat = m_aiChat) {
        chat->clear();
        co_await chat->generationsEnded();
    }
    if (!self)
        co_return;
    if (requestSerial != m_requestSerial || serial != m_conversationSerial) {
        // Stopped, deleted or superseded meanwhile: a regeneration that does not
        // complete never loses an answer.
        restoreReplaced(replaced, serial);
        setRegenerating(false);
        emit answerHandled(GenerationOutcome::Cancelled);
        co_return;
    }
    qCInfo(lcEngine).noquote() << QStringLiteral("🧹 Old task stopped, starting fresh generation");

    AnswerRequest request = repeatRequest(question);
    // The attached screenshots travel with a streaming-row edit, an entry's with a CODING one.
    if (!replaced || request.isCodingMode)
        request.images = OpenAIChat::imagesToBase64(screenshots);
    QCoro::Task<GenerationOutcome> answering = requestAnswer(std::move(request));
    const GenerationOutcome outcome = co_await std::move(answering);
    if (!self)
        co_return;

    const bool current = serial == m_conversationSerial;
    if (outcome == GenerationOutcome::Completed && current) {
        keepAnswer(question, screenshots);
        setEditedQuestion(QString());
        if (replaced) {
            qCInfo(lcEngine).noquote() << QStringLiteral("✅ Regeneration complete");
        } else {
            m_modes->clearScreenshots();
            qCInfo(lcEngine).noquote() << QStringLiteral("✅ Streaming question regenerated");
        }
    } else {
        restoreReplaced(replaced, serial);
        if (outcome == GenerationOutcome::Failed && current) {
            setLastFailedQuestion(question);
            // Its Retry replaces the entry just put back rather than adding a second one.
            if (replaced)
                m_failedReplacement = FailedReplacement{question, *replaced};
        }
    }
    setRegenerating(false);
    emit answerHandled(current ? outcome : GenerationOutcome::Cancelled);
}

void InterviewController::retryLastQuestion() {
    if (m_lastFailedQuestion.isEmpty())
        return;
    const QString question = m_lastFailedQuestion;
    std::optional<ReplacedEntry> replaced = takeFailedReplacement(question);
    if (m_aiChat)
        m_aiChat->clearError();
    setStreamingQuestion(question);
    setLastFailedQuestion(QString());
    // A failed regeneration is retried with the screenshots of the entry it replaces.
    const QList<QImage> images = replaced ? replaced->entry.screenshots : m_modes->attachedScreenshots();
    runRetry(question, images, std::move(replaced));
}

QCoro::Task<> InterviewController::runRetry(QString question, QList<QImage> images,
                                            std::optional<ReplacedEntry> replaced) {
    const quint64 serial = m_conversationSerial;
    const bool coding = m_modes->activeMode() == ListeningMode::Coding;
    AnswerRequest request = repeatRequest(question);
    if (coding)
        request.images = OpenAIChat::imagesToBase64(images);
    const QList<QImage> sent = replaced || coding ? images : QList<QImage>();
    QCoro::Task<std::optional<GenerationOutcome>> answering = answerInConversation(std::move(request));
    const std::optional<GenerationOutcome> answered = co_await std::move(answering);
    if (!answered)
        co_return;
    const GenerationOutcome outcome = *answered;
    if (outcome == GenerationOutcome::Completed) {
        keepAnswer(question, sent);
        if (coding && !replaced) {
            // A retried CODING batch has now been sent: its screenshots, and its buffer if that
            // still holds exactly the batch, are done with.
            m_modes->clearScreenshots();
            if (m_modes->codingBuffer() == question)
                m_modes->clearBufferText();
        }
    } else {
        restoreReplaced(replaced, serial);
        if (outcome == GenerationOutcome::Failed) {
            setLastFailedQuestion(question);
            if (replaced)
                m_failedReplacement = FailedReplacement{question, *replaced};
        }
    }
    emit answerHandled(outcome);
}

void InterviewController::requestDeleteLastQuestion() {
    if (m_conversation->isEmpty())
        return;
    setShowDeleteConfirmation(true);
}

void InterviewController::confirmDeleteLastQuestion() {
    setShowDeleteConfirmation(false);
    deleteLastQuestion();
}

void InterviewController::cancelDeleteLastQuestion() {
    setShowDeleteConfirmation(false);
}

void InterviewController::deleteLastQuestion() {
    if (m_conversation->isEmpty())
        return;
    m_conversation->takeLast();
    qCInfo(lcEngine).noquote() << QStringLiteral("🗑️ Last question deleted from history (remaining: %1)")
                                      .arg(m_conversation->count());
}
