#pragma once

#include "server/services/Failure.h"
#include "server/services/SpeechEngine.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zaz::server {

// The utterances being streamed to the speech engine, each under a random id and owned by the
// account that opened it. Safe to use from many threads; the pieces of one stream are decoded one
// at a time and in order. Streams nobody has touched for the idle timeout are closed, which gives
// their decoders back.
class TranscriptionStreams {
public:
    struct Limits {
        std::size_t maxBytes = 25u * 1024u * 1024u; // of samples, all pieces together
        int maxSeconds = wav::kMaxSeconds;
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
        std::size_t perAccount = 4;
        std::size_t total = 64;
    };

    TranscriptionStreams(SpeechEngine& engine, Limits limits);
    ~TranscriptionStreams();
    TranscriptionStreams(const TranscriptionStreams&) = delete;
    TranscriptionStreams& operator=(const TranscriptionStreams&) = delete;

    // The new stream's id.
    Result<std::string> open(std::int64_t account, int sampleRate, const std::string& language);
    // `pcm`: 16-bit little-endian mono samples that start at sample `offset` of the stream, so a
    // piece that was lost or sent twice is noticed. Returns the words heard so far.
    Result<std::string> add(std::int64_t account, const std::string& id, std::uint64_t offset,
                            std::string_view pcm);
    // Takes a last piece (possibly empty) and closes the stream; returns its text.
    Result<std::string> finish(std::int64_t account, const std::string& id, std::uint64_t offset,
                               std::string_view pcm);

    std::size_t openCount() const;
    const Limits& limits() const { return m_limits; }

private:
    struct Stream;
    using Clock = std::chrono::steady_clock;

    Result<std::shared_ptr<Stream>> find(std::int64_t account, const std::string& id);
    Result<std::string> use(std::int64_t account, const std::string& id, std::uint64_t offset,
                            std::string_view pcm, bool last);
    std::optional<Failure> take(Stream& stream, std::uint64_t offset, std::string_view pcm,
                                std::string& heard);
    void closeIdle();

    SpeechEngine& m_engine;
    Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, std::shared_ptr<Stream>> m_streams;
    bool m_stopping = false;
    std::thread m_reaper;
};

} // namespace zaz::server
