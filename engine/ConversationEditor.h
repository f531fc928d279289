#pragma once

#include "answers/GenerationOutcome.h"
#include "engine/ConversationEntry.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <optional>

class ConversationModel;
class InterviewController;
class OpenAIChat;

// Editing the live conversation: the streaming row's Stop, Edit and Delete, the last entry's edit
// and delete, regeneration and Retry of a failed answer. A regeneration or retry records its pair
// only when the answer completed; a regeneration that does not complete puts the entry it
// replaced back, and its Retry (or a new edit of it) replaces that entry rather than adding a
// second one. The questions are answered again through the interview.
class ConversationEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation editor belongs to the interview controller")

    Q_PROPERTY(bool isEditingLastQuestion READ isEditingLastQuestion NOTIFY isEditingLastQuestionChanged)
    Q_PROPERTY(
        QString editedQuestion READ editedQuestion WRITE setEditedQuestion NOTIFY editedQuestionChanged)
    Q_PROPERTY(bool isRegenerating READ isRegenerating NOTIFY isRegeneratingChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY showDeleteConfirmationChanged)
    Q_PROPERTY(QString lastFailedQuestion READ lastFailedQuestion NOTIFY lastFailedQuestionChanged)

public:
    // `interview` owns this object and answers the questions; the chat may be null.
    ConversationEditor(InterviewController& interview, OpenAIChat* chat, QObject* parent = nullptr);

    bool isEditingLastQuestion() const { return m_isEditingLastQuestion; }
    QString editedQuestion() const { return m_editedQuestion; }
    void setEditedQuestion(const QString& text);
    bool isRegenerating() const { return m_isRegenerating; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    // The question whose answer failed, offered for Retry and Edit; empty when there is none.
    QString lastFailedQuestion() const { return m_lastFailedQuestion; }
    // A failed answer is offered for Retry; whatever failed before no longer is.
    void setLastFailedQuestion(const QString& text);
    // A new or wiped conversation: nothing being edited, regenerated or offered for Retry.
    void clear();

    Q_INVOKABLE void stopStreaming();
    Q_INVOKABLE void editStreamingQuestion();
    Q_INVOKABLE void deleteStreamingQuestion();
    Q_INVOKABLE void editLastQuestion();
    Q_INVOKABLE void cancelEdit();
    // "Regenerate Answer" (or Enter): for the edit that was opened, last entry or streaming row.
    Q_INVOKABLE void submitEdit();
    Q_INVOKABLE void regenerateLastAnswer();
    Q_INVOKABLE void regenerateStreamingQuestion();
    Q_INVOKABLE void retryLastQuestion();
    Q_INVOKABLE void requestDeleteLastQuestion();
    Q_INVOKABLE void confirmDeleteLastQuestion();
    Q_INVOKABLE void cancelDeleteLastQuestion();
    Q_INVOKABLE void deleteLastQuestion();

signals:
    void isEditingLastQuestionChanged();
    void editedQuestionChanged();
    void isRegeneratingChanged();
    void showDeleteConfirmationChanged();
    void lastFailedQuestionChanged();
    // A regeneration or retry has acted on how its generation ended.
    void answerHandled(GenerationOutcome outcome);

private:
    enum class EditOrigin { LastEntry, StreamingRow };
    // An entry taken out of the conversation to be replaced by a new answer, and its place.
    struct ReplacedEntry {
        int row = -1;
        ConversationEntry entry;
    };
    // The entry a failed regeneration was meant to replace, while its question waits for Retry.
    struct FailedReplacement {
        QString question;
        ReplacedEntry replaced;
    };

    // Ends the answer being generated and whatever waited for it.
    void stopAnswer();
    QCoro::Task<> runRegeneration(QString question, QList<QImage> screenshots,
                                  std::optional<ReplacedEntry> replaced);
    QCoro::Task<> runRetry(QString question, QList<QImage> images, std::optional<ReplacedEntry> replaced);
    // Takes the entry back out that a failed regeneration of `question` was meant to replace,
    // when it is still where it was put back.
    std::optional<ReplacedEntry> takeFailedReplacement(const QString& question);
    void startRegeneration(const QString& question, ReplacedEntry replaced);
    void restoreReplaced(const std::optional<ReplacedEntry>& replaced, quint64 serial);
    void setEditingLastQuestion(bool editing);
    void setRegenerating(bool regenerating);
    void setShowDeleteConfirmation(bool show);

    InterviewController& m_interview;
    ConversationModel* m_conversation;
    QPointer<OpenAIChat> m_chat;

    bool m_isEditingLastQuestion = false;
    QString m_editedQuestion;
    EditOrigin m_editOrigin = EditOrigin::LastEntry;
    bool m_isRegenerating = false;
    bool m_showDeleteConfirmation = false;
    QString m_lastFailedQuestion;
    std::optional<FailedReplacement> m_failedReplacement;
};
