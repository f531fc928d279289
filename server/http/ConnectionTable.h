#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zaz::server {

// An open connection as the table sees it when the service stops.
class Closable {
public:
    virtual ~Closable() = default;
    // Ends the connection once the request in hand is answered; at once when it is idle.
    virtual void closeWhenIdle() = 0;
    // The event loop has stopped: let a worker writing to this connection give up.
    virtual void abandon() = 0;
};

// Open connections, counted in total and per client address, so neither cap can be passed.
class ConnectionTable {
public:
    // maxPerAddress 0: no cap per address.
    ConnectionTable(std::size_t maxTotal, std::size_t maxPerAddress);

    // An id for one more connection from `address`, or nothing when a cap is reached.
    std::optional<std::uint64_t> admit(const std::string& address);
    void attach(std::uint64_t id, std::weak_ptr<Closable> connection);
    void release(std::uint64_t id);

    std::size_t size() const;
    void closeAllWhenIdle();
    void abandonAll();

private:
    struct Entry {
        std::string address;
        std::weak_ptr<Closable> connection;
    };
    template <typename Action> void forEach(Action action);

    const std::size_t m_maxTotal;
    const std::size_t m_maxPerAddress;
    mutable std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::unordered_map<std::uint64_t, Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_perAddress;
};

} // namespace zaz::server
