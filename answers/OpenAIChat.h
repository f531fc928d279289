#pragma once

#include "answers/GenerationOutcome.h"
#include "backend/AnswerRequest.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class BackendAPIClient;

// Produces one suggested answer at a time through the backend's streaming answer endpoint and
// publishes it as it grows. Starting a new generation cancels the running one; only the newest
// generation ever changes the published state.
class OpenAIChat : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString answer READ answer NOTIFY answerChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)

public:
    static constexpr int kMaxImageWidth = 1024;
    static constexpr int kJpegQuality = 70;

    explicit OpenAIChat(BackendAPIClient* client, QObject* parent = nullptr);
    ~OpenAIChat() override;

    const QString& answer() const { return m_answer; }
    bool isGenerating() const { return m_isGenerating; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Streams the answer to the request's question into `answer`; returns when this generation
    // has ended.
    QCoro::Task<GenerationOutcome> getAnswer(AnswerRequest request);

    // Returns once every generation begun so far has ended, stopped ones included.
    QCoro::Task<> generationsEnded();

    // Stops the running generation; the text received so far stays.
    Q_INVOKABLE void cancelGeneration();
    Q_INVOKABLE void clearError();
    // Stops the running generation and empties the answer and the error.
    Q_INVOKABLE void clear();

    // One screenshot as Base64 JPEG text: at most 1024 pixels wide (aspect kept, never enlarged),
    // quality 70. Nothing when the image cannot be encoded.
    static std::optional<QString> imageToBase64(const QImage& image);
    // The screenshots of a request in the same order, those that cannot be encoded left out.
    static QStringList imagesToBase64(const QList<QImage>& images);

signals:
    void answerChanged();
    void isGeneratingChanged();
    void errorMessageChanged();
    // No generation is running any more, stopped ones included.
    void allGenerationsEnded();

private:
    struct Generation;

    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }

    void setAnswer(const QString& answer);
    void appendToAnswer(const QString& fragment);
    void setGenerating(bool generating);
    void setErrorMessage(const std::optional<QString>& message);
    void cancelCurrent();

    QPointer<BackendAPIClient> m_client;
    QString m_answer;
    bool m_isGenerating = false;
    std::optional<QString> m_errorMessage;
    std::shared_ptr<Generation> m_current;
    // Generations whose request has not ended yet, the current one and stopped ones.
    int m_running = 0;
};
