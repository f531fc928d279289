#pragma once

#include "answers/TranscriptionClassification.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class BackendAPIClient;

// Sorts each transcribed utterance before it is answered, by asking the backend's model for a
// small JSON verdict. Never fails: anything that goes wrong lets the utterance through as a new
// question, so a real question is never lost. Keeps no state between calls.
class TranscriptionClassifier : public QObject {
    Q_OBJECT
public:
    // The previous conversation entry, given to the model as context.
    struct LastQA {
        QString question;
        QString answer;
    };

    explicit TranscriptionClassifier(BackendAPIClient* client, QObject* parent = nullptr);

    QCoro::Task<TranscriptionClassification> classify(QString text,
                                                      std::optional<LastQA> lastQA = std::nullopt);
    static bool shouldProcess(const TranscriptionClassification& classification);

    // The instructions the model receives before each utterance.
    static const QString& systemPrompt();
    // The utterance part of the prompt; `trimmedText` is already trimmed.
    static QString userPrompt(const QString& trimmedText, const std::optional<LastQA>& lastQA);
    // Strips code fences the model may wrap its JSON in; nothing else.
    static QString cleanReply(const QString& reply);

private:
    QPointer<BackendAPIClient> m_client;
};
