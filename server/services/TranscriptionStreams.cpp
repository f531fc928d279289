/*
 * Keeps every account's open transcription streams in one map from a random id to a shared Stream,
 * guarded by the registry mutex. add and finish both go through use. find counts the caller as a
 * user, and take checks and decodes the piece under the stream's own mutex. The registry mutex is
 * taken again only to drop that count and remove an ended stream, so decoding never runs under it.
 * A reaper thread closes streams that have no users and have sat idle past the limit.
 */
#include "server/services/TranscriptionStreams.h"

#include "server/services/Crypto.h"

#include <algorithm>
#include <vector>

namespace zaz::server {

struct TranscriptionStreams::Stream {
    std::int64_t account = 0;
    int sampleRate = 0;
    // Held while a piece is decoded, so pieces of one stream go one at a time.
    std::mutex mutex;
    std::unique_ptr<SpeechStream> speech; // null once closed
    std::uint64_t received = 0;           // samples
    // Guarded by the registry's mutex.
    Clock::time_point lastUsed;
    // Counts calls between find and the end of use; closeIdle never takes a stream whose count is
    // above zero.
    int users = 0;
};

namespace {

Failure unknownStream() {
    return {Failure::Kind::NotFound, "No such transcription stream (it ended, or was idle too long)"};
}

} // namespace

TranscriptionStreams::TranscriptionStreams(SpeechEngine& engine, Limits limits)
    : m_engine(engine)
    , m_limits(limits) {
    m_reaper = std::thread([this] {
        // A quarter of the idle timeout, kept within 10 ms and 1 s: a 60 s timeout is checked
        // every second, a 20 ms one every 10 ms.
        const auto period = std::clamp<std::chrono::milliseconds>(
            m_limits.idleTimeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        std::unique_lock lock(m_mutex);
        // wait_for returns true only once m_stopping is set; the lock is released around closeIdle
        // because closeIdle takes m_mutex itself.
        while (!m_wake.wait_for(lock, period, [this] { return m_stopping; })) {
            lock.unlock();
            closeIdle();
            lock.lock();
        }
    });
}

TranscriptionStreams::~TranscriptionStreams() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the reaper cannot miss it between testing the flag and starting
        // to wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_reaper.join();
}

std::size_t TranscriptionStreams::openCount() const {
    std::lock_guard lock(m_mutex);
    return m_streams.size();
}

Result<std::string> TranscriptionStreams::open(std::int64_t account, int sampleRate,
                                               const std::string& language) {
    if (sampleRate < wav::kMinSampleRate || sampleRate > wav::kMaxSampleRate)
        return Failure{Failure::Kind::BadRequest, "sample_rate " + std::to_string(sampleRate) +
                                                      " Hz is not between " +
                                                      std::to_string(wav::kMinSampleRate) + " and " +
                                                      std::to_string(wav::kMaxSampleRate)};
    // Must be called with m_mutex held; it counts the open streams, in total and for this account.
    const auto refusal = [this, account]() -> std::optional<Failure> {
        if (m_streams.size() >= m_limits.total)
            return Failure{Failure::Kind::Unavailable,
                           "Too many transcription streams are open; try again soon"};
        const auto own = std::count_if(m_streams.begin(), m_streams.end(), [account](const auto& entry) {
            return entry.second->account == account;
        });
        // With perAccount 2 and two streams already open, a third is refused.
        if (std::size_t(own) >= m_limits.perAccount)
            return Failure{Failure::Kind::RateLimited,
                           "Too many open transcription streams for this account (at most " +
                               std::to_string(m_limits.perAccount) + ")"};
        return std::nullopt;
    };
    {
        std::lock_guard lock(m_mutex);
        if (auto refused = refusal())
            return *refused;
    }
    // Started without the registry lock held, so other requests are not held up by the engine.
    auto speech = m_engine.openStream(sampleRate, language);
    if (!speech.ok())
        return speech.failure();

    auto stream = std::make_shared<Stream>();
    stream->account = account;
    stream->sampleRate = sampleRate;
    stream->speech = std::move(speech.value());
    std::string id = crypto::randomToken(18);
    std::lock_guard lock(m_mutex);
    // Others may have opened streams while the engine started this one.
    if (auto refused = refusal())
        return *refused;
    // lastUsed starts at insertion, so a stream that is never fed closes after one idle timeout.
    stream->lastUsed = Clock::now();
    m_streams.emplace(id, std::move(stream));
    return id;
}

Result<std::shared_ptr<TranscriptionStreams::Stream>> TranscriptionStreams::find(std::int64_t account,
                                                                                 const std::string& id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_streams.find(id);
    // Another account's stream is as unknown as one that never was.
    if (found == m_streams.end() || found->second->account != account)
        return unknownStream();
    // Counting the caller as a user keeps the reaper from closing the stream until use gives it
    // back.
    ++found->second->users;
    found->second->lastUsed = Clock::now();
    return found->second;
}

std::optional<Failure> TranscriptionStreams::take(Stream& stream, std::uint64_t offset, std::string_view pcm,
                                                  std::string& heard) {
    // A stream that another call ended while this caller waited for its mutex has no decoder left.
    if (!stream.speech)
        return unknownStream();
    if (pcm.size() % 2 != 0)
        return Failure{Failure::Kind::BadRequest, "Audio pieces are 16-bit samples: an even number of bytes"};
    // offset counts samples, not bytes: after 16000 samples the next piece must start at 16000,
    // and a repeat or a gap is a Conflict.
    if (offset != stream.received)
        return Failure{Failure::Kind::Conflict, "The piece starts at sample " + std::to_string(offset) +
                                                    " but the stream holds " +
                                                    std::to_string(stream.received)};
    const std::uint64_t samples = stream.received + pcm.size() / 2;
    // Both bounds apply to the total so far: at 16000 Hz with maxSeconds 600, a stream may hold up
    // to 9,600,000 samples.
    if (samples * 2 > m_limits.maxBytes ||
        samples > std::uint64_t(stream.sampleRate) * std::uint64_t(m_limits.maxSeconds))
        return Failure{Failure::Kind::TooLarge, "The stream is longer than one transcription may be (" +
                                                    std::to_string(m_limits.maxSeconds) + " s, " +
                                                    std::to_string(m_limits.maxBytes >> 20) +
                                                    " MiB of samples)"};
    std::vector<std::int16_t> piece(pcm.size() / 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    stream.received = samples;
    auto words = stream.speech->add(piece);
    if (!words.ok())
        return words.failure();
    heard = std::move(words.value());
    return std::nullopt;
}

Result<std::string> TranscriptionStreams::add(std::int64_t account, const std::string& id,
                                              std::uint64_t offset, std::string_view pcm) {
    return use(account, id, offset, pcm, false);
}

Result<std::string> TranscriptionStreams::finish(std::int64_t account, const std::string& id,
                                                 std::uint64_t offset, std::string_view pcm) {
    return use(account, id, offset, pcm, true);
}

Result<std::string> TranscriptionStreams::use(std::int64_t account, const std::string& id,
                                              std::uint64_t offset, std::string_view pcm, bool last) {
    auto found = find(account, id);
    if (!found.ok())
        return found.failure();
    Stream& stream = *found.value();
    std::optional<Failure> failure;
    std::string text;
    bool ended = false;
    {
        std::lock_guard streamLock(stream.mutex);
        // finish takes its final piece first, and calls the engine's finish only if that piece was
        // accepted.
        failure = take(stream, offset, pcm, text);
        if (!failure && last) {
            auto final = stream.speech->finish();
            failure = final.ok() ? std::nullopt : std::optional<Failure>(final.failure());
            if (final.ok())
                text = std::move(final.value());
        }
        // A stream that broke a bound or whose decoding failed cannot go on; one that was sent a
        // piece out of order can, once the right piece comes.
        ended = failure
                    ? failure->kind != Failure::Kind::Conflict && failure->kind != Failure::Kind::BadRequest
                    : last;
        // A TooLarge piece or an engine failure closes the decoder here, while a Conflict, even on
        // finish, leaves it open for a retry at the right offset.
        if (ended && stream.speech)
            stream.speech.reset(); // the decoder goes back now, not when the last user lets go
    }
    {
        std::lock_guard lock(m_mutex);
        --stream.users;
        stream.lastUsed = Clock::now();
        if (ended) {
            const auto entry = m_streams.find(id);
            // Erased only if the id still maps to this very Stream, so a stream another caller
            // already ended and removed is not erased twice.
            if (entry != m_streams.end() && entry->second.get() == &stream)
                m_streams.erase(entry);
        }
    }
    if (failure)
        return *failure;
    return text;
}

void TranscriptionStreams::closeIdle() {
    // Gathered under the registry mutex and released after it, so decoders are not torn down while
    // other requests wait for the map.
    std::vector<std::shared_ptr<Stream>> idle;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        for (auto entry = m_streams.begin(); entry != m_streams.end();) {
            if (entry->second->users == 0 && now - entry->second->lastUsed >= m_limits.idleTimeout) {
                // Moving the shared_ptr out keeps the Stream alive after its entry is erased.
                idle.push_back(std::move(entry->second));
                entry = m_streams.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const auto& stream : idle) {
        // The Streams themselves are freed when idle goes out of scope.
        std::lock_guard streamLock(stream->mutex);
        stream->speech.reset();
    }
}

} // namespace zaz::server
