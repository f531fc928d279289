/*
 * Streams one utterance to the backend as 16-bit little-endian PCM. The constructor starts open,
 * and feed and pause append to a byte queue. sendWhenIdle starts sendQueued only when no request
 * is out, so pieces leave one at a time at increasing sample offsets. Each reply updates the
 * partial text and tries the next send. finish waits on progressed for the outstanding request,
 * then sends the rest with the final request. The first failure is kept and stops further sends.
 */
#include "speech/UtteranceStream.h"

#include "backend/BackendAPIClient.h"
#include "speech/WavEncoder.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

UtteranceStream::UtteranceStream(BackendAPIClient* client, int sampleRate, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_sampleRate(sampleRate) {
    // The task is not awaited; m_busy stays true until it returns, so samples fed meanwhile only
    // queue.
    open(sampleRate);
}

QCoro::Task<> UtteranceStream::open(int sampleRate) {
    QPointer<UtteranceStream> self(this);
    auto opening = m_client->openTranscriptionStream(sampleRate);
    const ApiResult<QString> id = co_await std::move(opening);
    // The object may have been deleted while the request was out; if so, no member is touched.
    if (!self)
        co_return;
    m_busy = false;
    if (!id.ok()) {
        const int status = id.error().isBackend() ? id.error().backend().httpStatus : 0;
        // Only these two statuses mark the route missing; an error without a backend status counts
        // as 0.
        m_routeMissing = status == 404 || status == 405;
        fail(id.error());
    } else {
        m_id = id.value();
        sendWhenIdle();
    }
    emit progressed();
}

void UtteranceStream::feed(std::span<const float> samples) {
    m_paused = false;
    const qsizetype at = m_queued.size();
    m_queued.resize(at + qsizetype(samples.size()) * 2);
    char* out = m_queued.data() + at;
    for (const float sample : samples) {
        // Each sample becomes two bytes, low byte first. For example, 0.5 gives 16383, which is
        // written as 0xff then 0x3f; negative values keep their two's-complement bits through the
        // unsigned cast.
        const auto value = static_cast<std::uint16_t>(WavEncoder::toPcm16(sample));
        *out++ = char(value & 0xff);
        *out++ = char(value >> 8);
    }
    sendWhenIdle();
}

void UtteranceStream::pause() {
    // Only the first pause after speech adds silence; feed clears the flag again.
    if (std::exchange(m_paused, true))
        return;
    // At 48 000 Hz, 300 ms is 14 400 samples, which is 28 800 zero bytes.
    m_queued.append(qsizetype(m_sampleRate) * kSettlingSilence.count() / 1000 * 2, '\0');
    sendWhenIdle();
}

void UtteranceStream::sendWhenIdle() {
    // At 48 000 Hz, kMinPiece is 4 800 samples, or 9 600 bytes, so smaller queues wait for more
    // audio or for finish.
    if (!m_busy && !m_finishing && !m_error &&
        m_queued.size() >= qsizetype(m_sampleRate) * kMinPiece.count() / 1000 * 2)
        sendQueued();
}

QCoro::Task<> UtteranceStream::sendQueued() {
    if (m_queued.isEmpty())
        co_return;
    QPointer<UtteranceStream> self(this);
    const QByteArray piece = std::exchange(m_queued, QByteArray());
    const qint64 offset = m_sent;
    // m_sent advances when the piece leaves, not on its reply, so the next piece's offset already
    // follows this one.
    m_sent += piece.size() / 2;
    m_busy = true;
    auto sending = m_client->sendStreamAudio(m_id, offset, piece);
    const ApiResult<QString> heard = co_await std::move(sending);
    if (!self)
        co_return;
    m_busy = false;
    if (!heard.ok()) {
        fail(heard.error());
    } else {
        if (heard.value() != m_partial) {
            m_partial = heard.value();
            emit partialChanged();
        }
        sendWhenIdle();
    }
    emit progressed();
}

QCoro::Task<ApiResult<QString>> UtteranceStream::finish() {
    m_finishing = true;
    QPointer<UtteranceStream> self(this);
    // m_busy starts true, so this also waits out the opening request. m_finishing already keeps
    // sendWhenIdle from starting new pieces, so at most the one outstanding request is waited for.
    while (m_busy && !m_error) {
        co_await qCoro(this, &UtteranceStream::progressed);
        if (!self)
            co_return TransportError{TransportError::Kind::Cancelled, QStringLiteral("Stream abandoned")};
    }
    if (m_error)
        co_return *m_error;
    m_busy = true;
    const qint64 offset = m_sent;
    m_sent += m_queued.size() / 2;
    // The remainder, which may be empty, goes with the final request at the next offset.
    auto ending = m_client->finishTranscriptionStream(m_id, offset, std::exchange(m_queued, QByteArray()));
    const ApiResult<QString> text = co_await std::move(ending);
    if (self)
        m_busy = false;
    co_return text;
}

void UtteranceStream::fail(const ApiError& error) {
    // Keeps the first error only, so finish reports what broke the stream first.
    if (!m_error)
        m_error = error;
}
