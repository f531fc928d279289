#pragma once

#include "backend/ApiResult.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <span>

class BackendAPIClient;

// One utterance sent to the service's streaming route while it is spoken: the loud buffers go
// as they come, one request at a time (the next one carries everything captured meanwhile), so
// they arrive in order, and the service's words so far come back with each reply. Lives on the
// main thread; deleting it abandons the stream (the service closes it after its idle timeout).
class UtteranceStream : public QObject {
    Q_OBJECT
public:
    UtteranceStream(BackendAPIClient* client, int sampleRate, QObject* parent = nullptr);

    // Queues the samples of one loud buffer.
    void feed(std::span<const float> samples);
    // The silence the service decodes after an utterance to let its decoder settle.
    static constexpr std::chrono::milliseconds kSettlingSilence{300};
    // The least audio a piece carries: a request for every 20 ms capture buffer would cost the
    // desktop fifty requests a second while someone speaks. What is left at the end goes with the
    // request for the text (the pause's silence has usually flushed it by then).
    static constexpr std::chrono::milliseconds kMinPiece{100};

    // The speaker has been quiet for kSettlingSilence: queues that much digital silence, so the
    // service decodes it while the pause goes on instead of after the utterance ends. Once per
    // pause; if speech follows, the silence stands where the speaker really was quiet.
    void pause();
    // Sends what is still queued and returns the utterance's text; fails when any part of the
    // stream failed, after which the utterance must go another way.
    QCoro::Task<ApiResult<QString>> finish();

    QString partial() const { return m_partial; }
    // True once the service said it has no such route (an older service): 404 or 405 on opening.
    bool routeMissing() const { return m_routeMissing; }

Q_SIGNALS:
    void partialChanged();
    // A request of the stream finished.
    void progressed();

private:
    QCoro::Task<> open(int sampleRate);
    QCoro::Task<> sendQueued();
    // Sends the queue now unless a request is on its way (its reply sends what queued meanwhile)
    // or less than kMinPiece waits.
    void sendWhenIdle();
    void fail(const ApiError& error);

    BackendAPIClient* m_client;
    int m_sampleRate;
    QString m_id;
    QByteArray m_queued; // 16-bit little-endian samples not yet sent
    qint64 m_sent = 0;   // samples sent, in pieces that succeeded or are on their way
    bool m_busy = true;  // opening, or a piece on its way
    bool m_finishing = false;
    bool m_paused = false;
    std::optional<ApiError> m_error;
    bool m_routeMissing = false;
    QString m_partial;
};
