/*
 * Edits, deletes, regenerates and retries questions in the conversation. It relies on
 * InterviewController for the request and conversation serials, the streaming row, and storing
 * answers. Regenerating the last entry takes it out of the conversation first. If the new answer
 * does not complete and the conversation serial is unchanged, the entry is put back at its row. A
 * failed regeneration is remembered as a FailedReplacement, so its Retry or a further edit
 * replaces that restored entry instead of adding a second one. After each await, the coroutines
 * check a QPointer to themselves before touching state.
 */
#include "engine/ConversationEditor.h"

#include "answers/OpenAIChat.h"
#include "engine/ConversationModel.h"
#include "engine/EngineLog.h"
#include "engine/InterviewController.h"
#include "engine/ListeningModeMachine.h"
#include "engine/PropertyUpdate.h"

#include <utility>

ConversationEditor::ConversationEditor(InterviewController& interview, OpenAIChat* chat, QObject* parent)
    : QObject(parent)
    , m_interview(interview)
    , m_conversation(interview.conversation())
    , m_chat(chat) {}

void ConversationEditor::stopAnswer() {
    // Advancing the request serial makes a running regeneration find a mismatch after its await,
    // so it gives up and restores its entry.
    m_interview.nextRequest();
    if (m_chat)
        m_chat->clear();
}

void ConversationEditor::stopStreaming() {
    deleteStreamingQuestion();
}

void ConversationEditor::editStreamingQuestion() {
    qCInfo(lcEngine).noquote() << QStringLiteral("✏️ Edit clicked - stopping generation");
    stopAnswer();
    // Without streaming text, the last failed question is edited instead, so a failed row stays
    // editable.
    setEditedQuestion(m_interview.streamingQuestion().isEmpty() ? m_lastFailedQuestion
                                                                : m_interview.streamingQuestion());
    m_editOrigin = EditOrigin::StreamingRow;
    setEditingLastQuestion(true);
}

void ConversationEditor::deleteStreamingQuestion() {
    qCInfo(lcEngine).noquote() << QStringLiteral("🗑 Delete clicked - removing streaming Q&A");
    stopAnswer();
    m_interview.setStreamingQuestion(QString());
    setEditingLastQuestion(false);
    setEditedQuestion(QString());
    // The row and its Retry are gone with it.
    setLastFailedQuestion(QString());
}

void ConversationEditor::editLastQuestion() {
    if (m_conversation->isEmpty())
        return;
    // Only the text is copied; the entry stays in the conversation until the edit is submitted.
    setEditedQuestion(m_conversation->last().question);
    m_editOrigin = EditOrigin::LastEntry;
    setEditingLastQuestion(true);
}

void ConversationEditor::cancelEdit() {
    setEditingLastQuestion(false);
}

void ConversationEditor::submitEdit() {
    if (m_editOrigin == EditOrigin::StreamingRow)
        regenerateStreamingQuestion();
    else
        regenerateLastAnswer();
}

void ConversationEditor::regenerateLastAnswer() {
    const QString question = m_editedQuestion;
    // A blank edit does nothing, and the editor stays open.
    if (m_conversation->isEmpty() || question.trimmed().isEmpty())
        return;
    const int row = m_conversation->count() - 1;
    // The row is taken before takeLast so that a restore puts the entry back at the end.
    startRegeneration(question, ReplacedEntry{row, m_conversation->takeLast()});
}

void ConversationEditor::startRegeneration(const QString& question, ReplacedEntry replaced) {
    m_interview.setStreamingQuestion(question);
    setEditingLastQuestion(false);
    setRegenerating(true);
    qCInfo(lcEngine).noquote() << QStringLiteral("🔄 Regenerating edited question: '%1' with %2 screenshot(s)")
                                      .arg(question)
                                      .arg(replaced.entry.screenshots.size());
    // Copied before the call because replaced is moved into the same call, and the order in which
    // arguments are evaluated is unspecified.
    const QList<QImage> screenshots = replaced.entry.screenshots;
    runRegeneration(question, screenshots, std::move(replaced));
}

void ConversationEditor::regenerateStreamingQuestion() {
    const QString question = m_editedQuestion;
    if (question.trimmed().isEmpty())
        return;
    // An edit of a regeneration that failed still replaces the entry it was meant to replace.
    if (std::optional<ReplacedEntry> replaced = takeFailedReplacement(m_lastFailedQuestion)) {
        setLastFailedQuestion(QString());
        startRegeneration(question, std::move(*replaced));
        return;
    }
    m_interview.setStreamingQuestion(question);
    setEditingLastQuestion(false);
    setRegenerating(true);
    qCInfo(lcEngine).noquote() << QStringLiteral(
                                      "🔄 Regenerating streaming question: '%1' with %2 screenshots")
                                      .arg(question)
                                      .arg(m_interview.modes()->attachedScreenshotCount());
    // No entry is replaced here; the attached screenshots go with the question.
    runRegeneration(question, m_interview.modes()->attachedScreenshots(), std::nullopt);
}

std::optional<ConversationEditor::ReplacedEntry>
ConversationEditor::takeFailedReplacement(const QString& question) {
    // The remembered replacement is consumed on every call, whether it matches or not.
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
    // The entry must match on question, answer and timestamp.
    if (entry.question != expected.question || entry.answer != expected.answer ||
        entry.timestamp != expected.timestamp)
        return std::nullopt;
    // Removed here so the regeneration can restore it if it does not complete.
    m_conversation->takeAt(row);
    return failed->replaced;
}

void ConversationEditor::restoreReplaced(const std::optional<ReplacedEntry>& replaced, quint64 serial) {
    // If the conversation serial has moved on, the row no longer refers to this conversation, and
    // the entry is not inserted.
    if (replaced && serial == m_interview.conversationSerial())
        m_conversation->insert(replaced->row, replaced->entry);
}

QCoro::Task<> ConversationEditor::runRegeneration(QString question, QList<QImage> screenshots,
                                                  std::optional<ReplacedEntry> replaced) {
    // Both serials are captured before the await, so changes made during it can be detected
    // afterwards.
    const quint64 serial = m_interview.conversationSerial();
    const quint64 requestSerial = m_interview.nextRequest();
    const QPointer<ConversationEditor> self(this);

    // The stopped generation ends (and whoever waited for it has heard so) before the new one starts.
    if (const QPointer<OpenAIChat> chat = m_chat) {
        chat->clear();
        co_await chat->generationsEnded();
    }
    if (!self)
        co_return;
    if (requestSerial != m_interview.requestSerial() || serial != m_interview.conversationSerial()) {
        // Stopped, deleted or superseded meanwhile: a regeneration that does not
        // complete never loses an answer.
        restoreReplaced(replaced, serial);
        setRegenerating(false);
        emit answerHandled(GenerationOutcome::Cancelled);
        co_return;
    }
    qCInfo(lcEngine).noquote() << QStringLiteral("🧹 Old task stopped, starting fresh generation");

    AnswerRequest request = m_interview.repeatRequest(question);
    // The attached screenshots travel with a streaming-row edit, an entry's with a CODING one.
    if (!replaced || request.isCodingMode)
        request.images = OpenAIChat::imagesToBase64(screenshots);
    QCoro::Task<GenerationOutcome> answering = m_interview.requestAnswer(std::move(request));
    const GenerationOutcome outcome = co_await std::move(answering);
    if (!self)
        co_return;

    // A conversation change during the answer means nothing is kept, and the outcome is reported
    // as Cancelled.
    const bool current = serial == m_interview.conversationSerial();
    if (outcome == GenerationOutcome::Completed && current) {
        m_interview.keepAnswer(question, screenshots);
        setEditedQuestion(QString());
        if (replaced) {
            qCInfo(lcEngine).noquote() << QStringLiteral("✅ Regeneration complete");
        } else {
            // Attached screenshots are cleared only for a streaming-row edit, since only then were
            // they the ones sent.
            m_interview.modes()->clearScreenshots();
            qCInfo(lcEngine).noquote() << QStringLiteral("✅ Streaming question regenerated");
        }
    } else {
        restoreReplaced(replaced, serial);
        if (outcome == GenerationOutcome::Failed && current) {
            // Must come before m_failedReplacement is set, because setLastFailedQuestion resets
            // it.
            setLastFailedQuestion(question);
            // Its Retry replaces the entry just put back rather than adding a second one.
            if (replaced)
                m_failedReplacement = FailedReplacement{question, *replaced};
        }
    }
    setRegenerating(false);
    emit answerHandled(current ? outcome : GenerationOutcome::Cancelled);
}

void ConversationEditor::retryLastQuestion() {
    if (m_lastFailedQuestion.isEmpty())
        return;
    const QString question = m_lastFailedQuestion;
    // Called before setLastFailedQuestion, which would otherwise wipe the remembered replacement.
    std::optional<ReplacedEntry> replaced = takeFailedReplacement(question);
    if (m_chat)
        m_chat->clearError();
    m_interview.setStreamingQuestion(question);
    setLastFailedQuestion(QString());
    // A failed regeneration is retried with the screenshots of the entry it replaces.
    const QList<QImage> images =
        replaced ? replaced->entry.screenshots : m_interview.modes()->attachedScreenshots();
    runRetry(question, images, std::move(replaced));
}

QCoro::Task<> ConversationEditor::runRetry(QString question, QList<QImage> images,
                                           std::optional<ReplacedEntry> replaced) {
    const quint64 serial = m_interview.conversationSerial();
    // The mode is read once at the start; it decides both the images sent and the cleanup
    // afterwards.
    const bool coding = m_interview.modes()->activeMode() == ListeningMode::Coding;
    AnswerRequest request = m_interview.repeatRequest(question);
    if (coding)
        request.images = OpenAIChat::imagesToBase64(images);
    // The screenshots are kept with the answer only when they belong to the replaced entry or were
    // sent in coding mode.
    const QList<QImage> sent = replaced || coding ? images : QList<QImage>();
    QCoro::Task<std::optional<GenerationOutcome>> answering =
        m_interview.answerInConversation(std::move(request));
    const std::optional<GenerationOutcome> answered = co_await std::move(answering);
    // With no outcome, nothing more happens here: there is no restore and no answerHandled.
    if (!answered)
        co_return;
    const GenerationOutcome outcome = *answered;
    if (outcome == GenerationOutcome::Completed) {
        m_interview.keepAnswer(question, sent);
        if (coding && !replaced) {
            // A retried CODING batch has now been sent: its screenshots, and its buffer if that
            // still holds exactly the batch, are done with.
            m_interview.modes()->clearScreenshots();
            if (m_interview.modes()->codingBuffer() == question)
                m_interview.modes()->clearBufferText();
        }
    } else {
        restoreReplaced(replaced, serial);
        if (outcome == GenerationOutcome::Failed) {
            // Set before m_failedReplacement, for the same reset reason as in runRegeneration.
            setLastFailedQuestion(question);
            if (replaced)
                m_failedReplacement = FailedReplacement{question, *replaced};
        }
    }
    emit answerHandled(outcome);
}

void ConversationEditor::requestDeleteLastQuestion() {
    if (m_conversation->isEmpty())
        return;
    // The confirmation is shown only when there is an entry to delete.
    setShowDeleteConfirmation(true);
}

void ConversationEditor::confirmDeleteLastQuestion() {
    setShowDeleteConfirmation(false);
    // The dialog closes first; deleteLastQuestion checks again for an empty conversation.
    deleteLastQuestion();
}

void ConversationEditor::cancelDeleteLastQuestion() {
    setShowDeleteConfirmation(false);
}

void ConversationEditor::deleteLastQuestion() {
    if (m_conversation->isEmpty())
        return;
    m_conversation->takeLast();
    qCInfo(lcEngine).noquote() << QStringLiteral("🗑️ Last question deleted from history (remaining: %1)")
                                      .arg(m_conversation->count());
}

void ConversationEditor::clear() {
    // Clearing the failed question also drops any remembered replacement.
    setLastFailedQuestion(QString());
    setEditingLastQuestion(false);
    setEditedQuestion(QString());
    setRegenerating(false);
}

void ConversationEditor::setLastFailedQuestion(const QString& text) {
    // Any call drops the remembered replacement, even one that sets the same text, so callers that
    // need it take it or set it afterwards.
    m_failedReplacement.reset();
    updateProperty(*this, m_lastFailedQuestion, text, &ConversationEditor::lastFailedQuestionChanged);
}

void ConversationEditor::setEditingLastQuestion(bool editing) {
    updateProperty(*this, m_isEditingLastQuestion, editing,
                   &ConversationEditor::isEditingLastQuestionChanged);
}

void ConversationEditor::setEditedQuestion(const QString& text) {
    updateProperty(*this, m_editedQuestion, text, &ConversationEditor::editedQuestionChanged);
}

void ConversationEditor::setRegenerating(bool regenerating) {
    updateProperty(*this, m_isRegenerating, regenerating, &ConversationEditor::isRegeneratingChanged);
}

void ConversationEditor::setShowDeleteConfirmation(bool show) {
    updateProperty(*this, m_showDeleteConfirmation, show, &ConversationEditor::showDeleteConfirmationChanged);
}
