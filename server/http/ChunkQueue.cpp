/*
 * Carries a streamed reply's bytes from the producing worker to the connection's writer: push
 * blocks while unwritten bytes sit at the high-water mark, written frees room and wakes the
 * producer, and close makes every later push fail.
 */
#include "server/http/ChunkQueue.h"

namespace zaz::server {

ChunkQueue::Push ChunkQueue::push(std::string bytes) {
    std::unique_lock lock(m_mutex);
    // Only entry is gated, so one push can overshoot the mark: with highWater 64 and 60 unwritten,
    // a 1000-byte push still goes in and leaves 1060.
    m_room.wait(lock, [this] { return m_closed || m_unwritten < m_highWater; });
    if (m_closed)
        return Push::Closed;
    const bool wasEmpty = m_queued.empty();
    m_unwritten += bytes.size();
    m_queued.push_back(std::move(bytes));
    return wasEmpty ? Push::QueuedIntoEmpty : Push::Queued;
}

std::vector<std::string> ChunkQueue::takeAll() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.swap(m_queued);
    return out;
}

void ChunkQueue::written(std::size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_unwritten -= bytes < m_unwritten ? bytes : m_unwritten;
    }
    m_room.notify_all();
}

void ChunkQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queued.clear();
    }
    m_room.notify_all();
}

bool ChunkQueue::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace zaz::server
