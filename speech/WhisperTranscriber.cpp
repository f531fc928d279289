/*
 * Turns live audio into transcribed text. addAudioSamples feeds the segmenter and, when streaming
 * is on, sends loud buffers through an UtteranceStream; on an ending it hands the utterance to
 * sendUtterance. Each utterance, or each piece of a long one, runs in its own runTranscription
 * task. transcribeChunk prefers the stream's text and otherwise encodes a WAV file and posts it,
 * retrying once on a transient failure. An in-flight counter drives the processing flag, a
 * generation counter keeps error notices from clearing each other, and m_partialSource ties the
 * partial text to the stream that produced it.
 */
#include "speech/WhisperTranscriber.h"

#include "backend/BackendAPIClient.h"
#include "speech/SpeechLog.h"
#include "speech/WavEncoder.h"

#include <QPointer>
#include <algorithm>
#include <utility>

WhisperTranscriber::WhisperTranscriber(BackendAPIClient* client, QObject* parent)
    : WhisperTranscriber(client, SteadyClock::instance(), parent) {}

// The segmenter and the retry and notice delays all use this one clock.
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
    // The lower bound matters: with 0 the split loop in sendUtterance would never advance.
    m_maxSamplesPerFile = std::clamp<qsizetype>(samples, 1, WavEncoder::kMaxSamples);
}

void WhisperTranscriber::setStreaming(bool streaming) {
    m_streaming = streaming;
    // Turning streaming off also abandons any stream already open; the next utterance then goes as
    // a whole file.
    if (!streaming)
        dropStream();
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
    // Drops audio buffered before the start so it cannot join the first utterance; the segmenter's
    // speaking and pause state is kept.
    m_segmenter.clearBuffer();
    dropStream();
    qCInfo(lcSpeech).noquote() << QStringLiteral("📝 Started transcription");
}

void WhisperTranscriber::stopTranscribing() {
    if (m_isTranscribing) {
        m_isTranscribing = false;
        emit isTranscribingChanged();
    }
    // Transcriptions already in flight are not stopped and may still set the text and call the
    // callback.
    m_segmenter.clearBuffer();
    dropStream();
    qCInfo(lcSpeech).noquote() << QStringLiteral("📝 Stopped transcription");
}

void WhisperTranscriber::addAudioSamples(std::span<const float> samples, MonotonicClock::Duration late) {
    if (!m_isTranscribing)
        return;
    // The buffered count tells loud from quiet: it grows only when the segmenter kept this buffer.
    const qsizetype before = m_segmenter.bufferedSamples();
    if (auto chunk = m_segmenter.addSamples(samples, late)) {
        sendUtterance(std::move(*chunk));
        return;
    }
    if (m_segmenter.bufferedSamples() == before) {
        // Once the pause reaches 300 ms the stream gets its settling silence; pause ignores
        // repeats within one pause.
        if (m_stream && m_segmenter.pauseLength() >= UtteranceStream::kSettlingSilence)
            m_stream->pause();
        return;
    }
    // A loud buffer joined the utterance: the service hears it now rather than at the end.
    if (!m_stream && m_streaming && m_client) {
        // The transcriber is the parent, so the stream is destroyed with it. The lambda keeps the
        // raw pointer so partial words are credited to this stream even after m_stream moves on.
        m_stream = new UtteranceStream(m_client, SpeechSegmenter::kSampleRate, this);
        connect(m_stream, &UtteranceStream::partialChanged, this,
                [this, stream = m_stream.data()]() { setPartialText(stream->partial(), stream); });
    }
    if (m_stream)
        m_stream->feed(samples);
}

void WhisperTranscriber::forceFinalize() {
    // Sends only when audio was buffered; the segmenter's hand-over also resets speaking and pause
    // state.
    if (auto chunk = m_segmenter.forceFinalize())
        sendUtterance(std::move(*chunk));
}

void WhisperTranscriber::dropStream() {
    // deleteLater lets any handler on the stack finish first, and the stream's coroutines stop at
    // their QPointer check when they resume.
    if (m_stream)
        m_stream->deleteLater();
    m_stream = nullptr;
    // A null source clears the partial text whichever stream set it.
    setPartialText(QString(), nullptr);
}

void WhisperTranscriber::sendUtterance(std::vector<float> chunk) {
    // The stream is detached here on every path, so the next loud buffer opens a new one.
    UtteranceStream* stream = std::exchange(m_stream, nullptr);
    // An empty chunk has nothing to transcribe, so the stream is discarded unused.
    if (chunk.empty()) {
        if (stream)
            stream->deleteLater();
        return;
    }
    // A file's size fields are 32 bits wide: a longer utterance goes out as consecutive files.
    const auto total = qsizetype(chunk.size());
    if (total <= m_maxSamplesPerFile) {
        setProcessing(true);
        runTranscription(std::move(chunk), stream);
        return;
    }
    // A split utterance cannot use the stream, whose text would cover the whole; each piece goes
    // as its own file. For example, with a limit of 100 and 250 samples the pieces are 0–100,
    // 100–200 and 200–250.
    if (stream)
        stream->deleteLater();
    for (qsizetype from = 0; from < total; from += m_maxSamplesPerFile) {
        const qsizetype to = std::min(total, from + m_maxSamplesPerFile);
        setProcessing(true);
        runTranscription(std::vector<float>(chunk.begin() + from, chunk.begin() + to), nullptr);
    }
}

QCoro::Task<> WhisperTranscriber::runTranscription(std::vector<float> samples, UtteranceStream* stream) {
    // Counted before the first suspension, so the processing flag stays on while this task waits.
    ++m_inFlight;
    QPointer<WhisperTranscriber> self(this);
    co_await transcribeChunk(std::move(samples), stream);
    // After the transcriber is deleted nothing of it may be touched, including the counter.
    if (!self)
        co_return;
    --m_inFlight;
    // Several utterances may be in flight: the work is done only when the last one returns.
    if (m_inFlight == 0)
        setProcessing(false);
    // Emitted once for each piece, not once for each utterance.
    emit transcriptionFinished();
}

QCoro::Task<std::optional<QString>> WhisperTranscriber::finishStream(UtteranceStream* stream) {
    QPointer<WhisperTranscriber> self(this);
    QPointer<UtteranceStream> guard(stream);
    auto finishing = stream->finish();
    const ApiResult<QString> text = co_await std::move(finishing);
    if (!self)
        co_return std::nullopt;
    if (guard) {
        // A 404 or 405 on opening turns streaming off for later utterances, while this utterance
        // falls back to a whole file below.
        if (guard->routeMissing() && m_streaming) {
            qCInfo(lcSpeech).noquote()
                << QStringLiteral("📝 The service has no streaming transcription; sending whole utterances");
            m_streaming = false;
        }
        guard->deleteLater();
    }
    if (text.ok()) {
        // A success clears any standing error notice.
        setLastError(std::nullopt);
        co_return text.value().trimmed();
    }
    qCWarning(lcSpeech).noquote() << QStringLiteral("⚠️ Streamed transcription failed (") +
                                         BackendAPIClient::friendlyMessage(text.error()) +
                                         QStringLiteral("), sending the whole utterance");
    // Returning nothing makes transcribeChunk send the kept samples as a WAV file.
    co_return std::nullopt;
}

QCoro::Task<> WhisperTranscriber::transcribeChunk(std::vector<float> samples, UtteranceStream* stream) {
    QPointer<WhisperTranscriber> self(this);
    std::optional<QString> streamed;
    if (stream) {
        streamed = co_await finishStream(stream);
        if (!self)
            co_return;
    }
    // The samples were kept: a stream that failed loses nothing.
    QString text;
    if (streamed) {
        text = *streamed;
    } else {
        // Fails only when the samples exceed one file's limit.
        const std::optional<QByteArray> wav = createWAVData(samples);
        if (!wav) {
            qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Failed to create WAV data");
            co_return;
        }
        text = co_await sendToWhisperAPI(*wav);
        if (!self)
            co_return;
    }
    // Clears the partial words only while they still belong to this stream; a newer utterance's
    // words stay.
    if (stream)
        setPartialText(QString(), stream);
    // Empty text, whether from a failure or silence, leaves the last transcription in place and
    // skips the callback.
    if (text.isEmpty())
        co_return;
    m_transcribedText = text;
    emit transcribedTextChanged();
    qCInfo(lcSpeech).noquote() << QStringLiteral("📝 Transcribed: ") + text;
    if (m_onTranscriptionComplete)
        m_onTranscriptionComplete(text);
}

QCoro::Task<QString> WhisperTranscriber::sendToWhisperAPI(QByteArray wav) {
    QPointer<WhisperTranscriber> self(this);
    if (!m_client) {
        qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Transcription error: no backend client");
        co_return QString();
    }
    // Built before the co_await: GCC 12 destroys temporaries inside a co_await expression twice.
    auto transcription = m_client->transcribe(wav, QStringLiteral("en"));
    ApiResult<QString> result = co_await std::move(transcription);
    if (!self)
        co_return QString();
    // A passing failure (no connection, a time-out, the service's 5xx) gets one more try.
    if (!result.ok() && result.error().isTransient()) {
        qCWarning(lcSpeech).noquote() << QStringLiteral("🔄 Transcription failed (") +
                                             BackendAPIClient::friendlyMessage(result.error()) +
                                             QStringLiteral("), trying once more");
        // The delay runs on the injected clock, the same one the segmenter uses.
        co_await m_clock->sleep(kRetryDelay);
        if (!self)
            co_return QString();
        // The audio is moved only here, on its last use.
        auto retry = m_client->transcribe(std::move(wav), QStringLiteral("en"));
        result = co_await std::move(retry);
        if (!self)
            co_return QString();
    }
    if (result.ok()) {
        setLastError(std::nullopt);
        co_return result.value().trimmed();
    }
    qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Transcription error: ") +
                                         BackendAPIClient::friendlyMessage(result.error());
    setLastError(audioLostMessage());
    // Each failure takes a new generation, so only the timer of the newest notice may clear it.
    clearErrorLater(++m_errorGeneration);
    co_return QString();
}

QCoro::Task<> WhisperTranscriber::clearErrorLater(quint64 generation) {
    QPointer<WhisperTranscriber> self(this);
    co_await m_clock->sleep(kErrorNoticeDuration);
    // Only our own notice is cleared: a later failure's notice keeps its full four seconds.
    if (self && generation == m_errorGeneration && m_lastError == audioLostMessage())
        setLastError(std::nullopt);
}

// clearErrorLater compares against this text, so a notice with any other text is never cleared by
// its timer.
QString WhisperTranscriber::audioLostMessage() {
    return tr("Audio lost - please repeat");
}

std::optional<QByteArray> WhisperTranscriber::createWAVData(std::span<const float> samples) {
    return WavEncoder::encode(samples);
}

void WhisperTranscriber::setProcessing(bool processing) {
    // Signals only on a real change, so the repeated true from the split loop emits once.
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged();
}

void WhisperTranscriber::setPartialText(const QString& text, UtteranceStream* from) {
    // A finished utterance clears only its own words, not those of the next one being spoken.
    if (text.isEmpty() && from && m_partialSource && m_partialSource != from)
        return;
    // The source is kept only while text is shown. Example: stream A shows "hello", stream B then
    // shows "how" and becomes the source, and when A later clears with itself as source the call
    // is ignored.
    m_partialSource = text.isEmpty() ? nullptr : from;
    if (m_partialText == text)
        return;
    m_partialText = text;
    emit partialTextChanged();
}

void WhisperTranscriber::setLastError(std::optional<QString> error) {
    // Equal values emit nothing, so clearing an absent error is silent.
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}
