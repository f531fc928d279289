#pragma once

#include "backend/CancelToken.h"
#include "context/ContextError.h"
#include "context/ManualContext.h"
#include "context/ResumeProfile.h"
#include "context/ResumeTextReader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

class BackendAPIClient;

// What the system knows about the candidate: the parsed resume and the pasted free-form
// context. Imports resumes (text extraction, then field extraction by the backend), renders the
// context block for answer requests and keeps everything in the settings store.
class InterviewContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasResume READ hasResume NOTIFY resumeProfileChanged)
    Q_PROPERTY(ResumeProfile resumeProfile READ resumeProfileValue NOTIFY resumeProfileChanged)
    Q_PROPERTY(bool hasManualContext READ hasManualContext NOTIFY manualContextChanged)
    Q_PROPERTY(QString manualContextText READ manualContextText NOTIFY manualContextChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasContext READ hasContext NOTIFY contextChanged)
    Q_PROPERTY(QString contextPromptString READ contextPromptText NOTIFY contextChanged)

public:
    static inline const QString kStorageKey = QStringLiteral("rov.evavazoz.interviewContext");
    // Characters as people count them.
    static constexpr int kLongManualContext = 5000;

    // The client sends the extraction request; without one every import fails with a message.
    explicit InterviewContext(BackendAPIClient* client, QObject* parent = nullptr);
    ~InterviewContext() override;

    const std::optional<ResumeProfile>& resumeProfile() const { return m_resumeProfile; }
    const std::optional<ManualContext>& manualContext() const { return m_manualContext; }
    bool isProcessing() const { return m_isProcessing; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The error behind `errorMessage`, with its domain and code.
    const std::optional<ContextError>& lastError() const { return m_lastError; }

    // True when a resume or a manual context is present, even one whose text is empty.
    bool hasContext() const { return m_resumeProfile.has_value() || m_manualContext.has_value(); }
    // "Candidate Context:\n" and the resume summary and manual text, or nothing.
    std::optional<QString> contextPromptString() const;
    Q_INVOKABLE QString detectPreferredLanguage() const;

    // Imports one resume file; never fails outward: a failure lands in `errorMessage` and the
    // previous resume stays.
    QCoro::Task<> processResume(QString path);
    // The same for a view, which does not wait for it.
    Q_INVOKABLE void importResume(const QUrl& fileUrl);
    // Ends a running import (its reading or its extraction); the previous resume stays and no
    // error is shown.
    Q_INVOKABLE void cancelResumeImport();

    Q_INVOKABLE void saveManualContext(const QString& freeformContext);
    Q_INVOKABLE void clearResume();
    Q_INVOKABLE void clearManualContext();
    Q_INVOKABLE void clearAll();

    void setResumeReaderOptions(const ResumeTextReader::Options& options) { m_readerOptions = options; }
    const ResumeTextReader::Options& resumeReaderOptions() const { return m_readerOptions; }

signals:
    void resumeProfileChanged();
    void manualContextChanged();
    void isProcessingChanged();
    void errorMessageChanged();
    void contextChanged();

private:
    struct Extraction {
        std::optional<ResumeProfile> profile;
        std::optional<ContextError> error;
    };

    bool hasResume() const { return m_resumeProfile.has_value(); }
    ResumeProfile resumeProfileValue() const { return m_resumeProfile.value_or(ResumeProfile()); }
    bool hasManualContext() const { return m_manualContext.has_value(); }
    QString manualContextText() const {
        return m_manualContext ? m_manualContext->freeformContext : QString();
    }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString contextPromptText() const { return contextPromptString().value_or(QString()); }

    static std::optional<ContextError> readError(const ResumeReadResult& read);
    QCoro::Task<Extraction> extractResumeData(QString text, CancelToken cancel);

    void setProcessing(bool processing);
    void setError(const std::optional<ContextError>& error);
    void setResumeProfile(std::optional<ResumeProfile> profile);
    void setManualContext(std::optional<ManualContext> manual);

    void saveToStorage() const;
    void loadFromStorage();

    QPointer<BackendAPIClient> m_client;
    ResumeTextReader::Options m_readerOptions;
    // Ends the running import when a newer one starts, when it is cancelled or when this goes away.
    CancelToken m_importCancel;
    quint64 m_importSerial = 0;

    std::optional<ResumeProfile> m_resumeProfile;
    std::optional<ManualContext> m_manualContext;
    bool m_isProcessing = false;
    std::optional<QString> m_errorMessage;
    std::optional<ContextError> m_lastError;
};
