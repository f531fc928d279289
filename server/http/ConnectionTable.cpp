/*
 * Counts open connections against a total cap and a per-address cap and lets a stop reach all of
 * them. admit counts a connection before its object exists and returns its id; attach later links
 * that object by weak pointer, and release undoes the counts. Entries not yet attached still count
 * toward both caps but are skipped by the stop actions. Releasing an unknown or already released
 * id does nothing.
 */
#include "server/http/ConnectionTable.h"

#include <vector>

namespace zaz::server {

ConnectionTable::ConnectionTable(std::size_t maxTotal, std::size_t maxPerAddress)
    : m_maxTotal(maxTotal)
    , m_maxPerAddress(maxPerAddress) {}

std::optional<std::uint64_t> ConnectionTable::admit(const std::string& address) {
    std::lock_guard lock(m_mutex);
    // The total is checked before the per-address map is touched, so a refusal here never adds an
    // address entry.
    if (m_entries.size() >= m_maxTotal)
        return std::nullopt;
    std::size_t& fromAddress = m_perAddress[address];
    // With maxPerAddress 0 this test is skipped, but the counter found or created above is still
    // raised, so release balances it either way.
    if (m_maxPerAddress > 0 && fromAddress >= m_maxPerAddress)
        return std::nullopt;
    ++fromAddress;
    const std::uint64_t id = m_nextId++;
    m_entries.emplace(id, Entry{address, {}});
    return id;
}

void ConnectionTable::attach(std::uint64_t id, std::weak_ptr<Closable> connection) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(id); it != m_entries.end())
        it->second.connection = std::move(connection);
}

void ConnectionTable::release(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    const auto count = m_perAddress.find(it->second.address);
    // Erasing the address once its count reaches zero keeps the map from holding every client ever
    // seen.
    if (count != m_perAddress.end() && --count->second == 0)
        m_perAddress.erase(count);
    m_entries.erase(it);
}

std::size_t ConnectionTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

template <typename Action> void ConnectionTable::forEach(Action action) {
    // Called outside the lock: a connection may release its entry from inside the action.
    std::vector<std::shared_ptr<Closable>> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, entry] : m_entries) {
            // Connections already destroyed fail to lock and are skipped; the collected shared
            // pointers keep the rest alive while the action runs.
            if (auto connection = entry.connection.lock())
                open.push_back(std::move(connection));
        }
    }
    for (const auto& connection : open)
        action(*connection);
}

void ConnectionTable::closeAllWhenIdle() {
    forEach([](Closable& connection) { connection.closeWhenIdle(); });
}

void ConnectionTable::abandonAll() {
    forEach([](Closable& connection) { connection.abandon(); });
}

} // namespace zaz::server
