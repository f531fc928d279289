#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zaz::server {

// The bytes of a streamed reply on their way from the worker that produces them to the
// connection that writes them. The producer waits while `highWater` bytes are still unwritten,
// so a client that reads slowly holds back the producer instead of filling memory.
class ChunkQueue {
public:
    explicit ChunkQueue(std::size_t highWater)
        : m_highWater(highWater) {}

    enum class Push {
        Queued,
        QueuedIntoEmpty, // the writer may be idle: wake it
        Closed,
    };
    Push push(std::string bytes);

    // Everything queued, for one write; empty when nothing is.
    std::vector<std::string> takeAll();
    // The writer wrote this many of the bytes it took.
    void written(std::size_t bytes);

    // No more writing: the producer's pushes fail from now on.
    void close();
    bool closed() const;

private:
    const std::size_t m_highWater;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::vector<std::string> m_queued;
    std::size_t m_unwritten = 0; // queued plus taken but not yet written
    bool m_closed = false;
};

} // namespace zaz::server
