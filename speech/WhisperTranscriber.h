#pragma once

#include "speech/MonotonicClock.h"
#include "speech/SpeechSegmenter.h"
#include "speech/UtteranceStream.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class BackendAPIClient;

// Turns the captured audio into utterances and their text. While an utterance is spoken its loud
// buffers are streamed to the backend, which decodes as they arrive and sends back the words heard
// so far; at the second of quiet the final text is asked for. Where the backend has no streaming
// route, or the stream fails, the utterance is encoded as a WAV file and posted to the transcribe
// endpoint instead, once more after a transient failure. Several utterances may be in flight at
// once and each completes on its own. Lives on the main thread.
class WhisperTranscriber : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    // Empty when there is no notice; otherwise audioLostMessage().
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    // The words heard so far of the utterance being spoken (or just ended, until its final text
    // comes); empty when there are none.
    Q_PROPERTY(QString partialText READ partialText NOTIFY partialTextChanged)

public:
    using CompletionCallback = std::function<void(const QString& text)>;

    // The notice shown for a few seconds when an utterance could not be transcribed.
    static QString audioLostMessage();
    static constexpr std::chrono::seconds kErrorNoticeDuration{4};
    // The pause before the one retry of a transcription that failed for a passing reason.
    static constexpr std::chrono::seconds kRetryDelay{1};

    // `clock` defaults to the steady clock; both must outlive this object.
    explicit WhisperTranscriber(BackendAPIClient* client, QObject* parent = nullptr);
    WhisperTranscriber(BackendAPIClient* client, MonotonicClock* clock, QObject* parent = nullptr);

    QString transcribedText() const { return m_transcribedText; }
    bool isTranscribing() const { return m_isTranscribing; }
    bool isProcessing() const { return m_isProcessing; }
    QString lastError() const { return m_lastError.value_or(QString()); }
    bool hasLastError() const { return m_lastError.has_value(); }
    QString partialText() const { return m_partialText; }

    // Whether utterances are streamed while spoken; on by default, and off for the rest of the
    // process once the backend showed it has no streaming route.
    bool isStreaming() const { return m_streaming; }
    void setStreaming(bool streaming);

    // Called with each non-empty transcription, on the main thread.
    CompletionCallback onTranscriptionComplete() const { return m_onTranscriptionComplete; }
    void setOnTranscriptionComplete(CompletionCallback callback);

    Q_INVOKABLE void startTranscribing();
    Q_INVOKABLE void stopTranscribing();
    // Ends the current utterance now and sends what is buffered.
    Q_INVOKABLE void forceFinalize();

    // One buffer of mono float samples at 48 000 Hz, captured `late` before now; ignored while
    // not transcribing.
    void addAudioSamples(std::span<const float> samples, MonotonicClock::Duration late = {});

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
    void partialTextChanged();
    // One transcription task has finished, with text or without.
    void transcriptionFinished();

private:
    void sendUtterance(std::vector<float> chunk);
    void dropStream();
    QCoro::Task<> runTranscription(std::vector<float> samples, UtteranceStream* stream);
    QCoro::Task<> transcribeChunk(std::vector<float> samples, UtteranceStream* stream);
    // The final text of a streamed utterance, or nothing when the stream failed.
    QCoro::Task<std::optional<QString>> finishStream(UtteranceStream* stream);
    QCoro::Task<QString> sendToWhisperAPI(QByteArray wav);
    void setPartialText(const QString& text, UtteranceStream* from);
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
    bool m_streaming = true;
    QPointer<UtteranceStream> m_stream;        // of the utterance being spoken
    QPointer<UtteranceStream> m_partialSource; // whose words partialText shows
    QString m_partialText;
    qsizetype m_maxSamplesPerFile = 0;
    int m_inFlight = 0;
    quint64 m_errorGeneration = 0;
};
