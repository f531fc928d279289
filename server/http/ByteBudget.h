#pragma once

#include <atomic>
#include <cstddef>

namespace zaz::server {

// A ceiling on bytes held at once across all requests (their bodies while they are read and handled).
class ByteBudget {
public:
    explicit ByteBudget(std::size_t total)
        : m_total(total) {}

    // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
    bool reserve(std::size_t bytes) {
        std::size_t used = m_used.load();
        do {
            if (bytes > m_total - used)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes));
        return true;
    }

    void release(std::size_t bytes) { m_used.fetch_sub(bytes); }

private:
    const std::size_t m_total;
    std::atomic<std::size_t> m_used{0};
};

// Bytes taken from a budget for as long as this lives.
class Reservation {
public:
    Reservation() = default;
    Reservation(ByteBudget& budget, std::size_t bytes)
        : m_budget(&budget)
        , m_bytes(bytes) {}
    ~Reservation() {
        if (m_budget)
            m_budget->release(m_bytes);
    }
    Reservation(Reservation&& other) noexcept
        : m_budget(other.m_budget)
        , m_bytes(other.m_bytes) {
        other.m_budget = nullptr;
    }
    Reservation& operator=(Reservation&& other) noexcept {
        if (this != &other) {
            if (m_budget)
                m_budget->release(m_bytes);
            m_budget = other.m_budget;
            m_bytes = other.m_bytes;
            other.m_budget = nullptr;
        }
        return *this;
    }

private:
    ByteBudget* m_budget = nullptr;
    std::size_t m_bytes = 0;
};

} // namespace zaz::server
