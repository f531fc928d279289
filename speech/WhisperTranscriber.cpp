#include "speech/WhisperTranscriber.h"

#include "backend/BackendAPIClient.h"
#include "log/Log.h"
#include "speech/SpeechLog.h"
#include "speech/WavEncoder.h"

#include <QPointer>
#include <algorithm>
#include <utility>

WhisperTranscriber::WhisperTranscriber(BackendAPIClient* client, QObject* parent)
    : WhisperTranscriber(client, SteadyClock::instance(), parent) {}

WhisperTranscriber::WhisperTranscriber(BackendAPIClient* client, MonotonicClock* clock, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_clock(clock)
    , m_segmenter(clock)
    , m_maxSamplesPerFile(WavEncoder::kMaxSamples) {}

void WhisperTranscriber::setOnTranscriptionComplete(CompletionCallback callback) {
    m_onTranscriptionComplete = std::move(callback);
}

void WhisperTranscriber::setMaxSamplesPerFile(qsizetype samples) {
    m_maxSamplesPerFile = std::clamp<qsizetype>(samples, 1, WavEncoder::kMaxSamples);
}

void WhisperTranscriber::startTranscribing() {
    if (!m_isTranscribing) {
        m_isTranscribing = true;
        emit isTranscribingChanged();
    }
    if (!m_transcribedText.isEmpty()) {
        m_transcribedText.clear();
        emit transcribedTextChanged();
    }
    m_segmenter.clearBuffer();
    zlog::info(lcSpeech(), QStringLiteral("📝 Started transcription"));
}

void WhisperTranscriber::stopTranscribing() {
    if (m_isTranscribing) {
        m_isTranscribing = false;
        emit isTranscribingChanged();
    }
    m_segmenter.clearBuffer();
    zlog::info(lcSpeech(), QStringLiteral("📝 Stopped transcription"));
}

void WhisperTranscriber::addAudioSamples(std::span<const float> samples) {
    if (!m_isTranscribing)
        return;
    if (auto chunk = m_segmenter.addSamples(samples))
        sendUtterance(std::move(*chunk));
}

void WhisperTranscriber::forceFinalize() {
    if (auto chunk = m_segmenter.forceFinalize())
        sendUtterance(std::move(*chunk));
}

void WhisperTranscriber::sendUtterance(std::vector<float> chunk) {
    if (chunk.empty())
        return;
    // A file's size fields are 32 bits wide: a longer utterance goes out as consecutive files.
    const auto total = qsizetype(chunk.size());
    if (total <= m_maxSamplesPerFile) {
        setProcessing(true);
        runTranscription(std::move(chunk));
        return;
    }
    for (qsizetype from = 0; from < total; from += m_maxSamplesPerFile) {
        const qsizetype to = std::min(total, from + m_maxSamplesPerFile);
        setProcessing(true);
        runTranscription(std::vector<float>(chunk.begin() + from, chunk.begin() + to));
    }
}

QCoro::Task<> WhisperTranscriber::runTranscription(std::vector<float> samples) {
    ++m_inFlight;
    QPointer<WhisperTranscriber> self(this);
    co_await transcribeChunk(std::move(samples));
    if (!self)
        co_return;
    --m_inFlight;
    // Several utterances may be in flight: the work is done only when the last one returns.
    if (m_inFlight == 0)
        setProcessing(false);
    emit transcriptionFinished();
}

QCoro::Task<> WhisperTranscriber::transcribeChunk(std::vector<float> samples) {
    const std::optional<QByteArray> wav = createWAVData(samples);
    if (!wav) {
        zlog::warning(lcSpeech(), QStringLiteral("❌ Failed to create WAV data"));
        co_return;
    }
    QPointer<WhisperTranscriber> self(this);
    const QString text = co_await sendToWhisperAPI(*wav);
    if (!self || text.isEmpty())
        co_return;
    m_transcribedText = text;
    emit transcribedTextChanged();
    zlog::info(lcSpeech(), QStringLiteral("📝 Transcribed: ") + text);
    if (m_onTranscriptionComplete)
        m_onTranscriptionComplete(text);
}

QCoro::Task<QString> WhisperTranscriber::sendToWhisperAPI(QByteArray wav) {
    QPointer<WhisperTranscriber> self(this);
    if (!m_client) {
        zlog::warning(lcSpeech(), QStringLiteral("❌ Transcription error: no backend client"));
        co_return QString();
    }
    // Built before the co_await: GCC 12 destroys temporaries inside a co_await expression twice.
    auto transcription = m_client->transcribe(std::move(wav), QStringLiteral("en"));
    const ApiResult<QString> result = co_await std::move(transcription);
    if (!self)
        co_return QString();
    if (result.ok()) {
        setLastError(std::nullopt);
        co_return result.value().trimmed();
    }
    zlog::warning(lcSpeech(), QStringLiteral("❌ Transcription error: ") +
                                  BackendAPIClient::friendlyMessage(result.error()));
    setLastError(kAudioLostMessage);
    clearErrorLater(++m_errorGeneration);
    co_return QString();
}

QCoro::Task<> WhisperTranscriber::clearErrorLater(quint64 generation) {
    QPointer<WhisperTranscriber> self(this);
    co_await m_clock->sleep(kErrorNoticeDuration);
    // Only our own notice is cleared: a later failure's notice keeps its full four seconds.
    if (self && generation == m_errorGeneration && m_lastError == kAudioLostMessage)
        setLastError(std::nullopt);
}

std::optional<QByteArray> WhisperTranscriber::createWAVData(std::span<const float> samples) {
    return WavEncoder::encode(samples);
}

void WhisperTranscriber::setProcessing(bool processing) {
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged();
}

void WhisperTranscriber::setLastError(std::optional<QString> error) {
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}
