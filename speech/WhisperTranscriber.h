#pragma once

#include "speech/MonotonicClock.h"
#include "speech/SpeechSegmenter.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class BackendAPIClient;

// Turns the captured audio into utterances and their text. Each finished utterance is encoded
// as a WAV file and sent to the backend's transcribe endpoint; several may be in flight at once
// and each completes on its own. Lives on the main thread.
class WhisperTranscriber : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    // Empty when there is no notice; otherwise kAudioLostMessage.
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    using CompletionCallback = std::function<void(const QString& text)>;

    static inline const QString kAudioLostMessage = QStringLiteral("Audio lost - please repeat");
    static constexpr std::chrono::seconds kErrorNoticeDuration{4};

    // `clock` defaults to the steady clock; both must outlive this object.
    explicit WhisperTranscriber(BackendAPIClient* client, QObject* parent = nullptr);
    WhisperTranscriber(BackendAPIClient* client, MonotonicClock* clock, QObject* parent = nullptr);

    QString transcribedText() const { return m_transcribedText; }
    bool isTranscribing() const { return m_isTranscribing; }
    bool isProcessing() const { return m_isProcessing; }
    QString lastError() const { return m_lastError.value_or(QString()); }
    bool hasLastError() const { return m_lastError.has_value(); }

    // Called with each non-empty transcription, on the main thread.
    CompletionCallback onTranscriptionComplete() const { return m_onTranscriptionComplete; }
    void setOnTranscriptionComplete(CompletionCallback callback);

    Q_INVOKABLE void startTranscribing();
    Q_INVOKABLE void stopTranscribing();
    // Ends the current utterance now and sends what is buffered.
    Q_INVOKABLE void forceFinalize();

    // One captured buffer of mono float samples at 48 000 Hz; ignored while not transcribing.
    void addAudioSamples(std::span<const float> samples);

    // The largest utterance sent as one file; a longer one is sent as several consecutive files.
    qsizetype maxSamplesPerFile() const { return m_maxSamplesPerFile; }
    void setMaxSamplesPerFile(qsizetype samples);

    // Transcription tasks started and not yet finished.
    int transcriptionsInFlight() const { return m_inFlight; }

    static std::optional<QByteArray> createWAVData(std::span<const float> samples);

Q_SIGNALS:
    void transcribedTextChanged();
    void isTranscribingChanged();
    void isProcessingChanged();
    void lastErrorChanged();
    // One transcription task has finished, with text or without.
    void transcriptionFinished();

private:
    void sendUtterance(std::vector<float> chunk);
    QCoro::Task<> runTranscription(std::vector<float> samples);
    QCoro::Task<> transcribeChunk(std::vector<float> samples);
    QCoro::Task<QString> sendToWhisperAPI(QByteArray wav);
    QCoro::Task<> clearErrorLater(quint64 generation);
    void setProcessing(bool processing);
    void setLastError(std::optional<QString> error);

    BackendAPIClient* m_client;
    MonotonicClock* m_clock;
    SpeechSegmenter m_segmenter;
    CompletionCallback m_onTranscriptionComplete;
    QString m_transcribedText;
    bool m_isTranscribing = false;
    bool m_isProcessing = false;
    std::optional<QString> m_lastError;
    qsizetype m_maxSamplesPerFile = 0;
    int m_inFlight = 0;
    quint64 m_errorGeneration = 0;
};
