#pragma once

#include "server/services/Clock.h"

#include <atomic>
#include <cstdint>

namespace zaz::test {

// The service's wall clock, moved by the test instead of waited for; safe to read from any thread.
class MovableServerClock final : public zaz::server::Clock {
public:
    std::int64_t nowSeconds() const override { return m_now; }
    void advance(std::int64_t seconds) { m_now += seconds; }

private:
    std::atomic<std::int64_t> m_now{1'700'000'000};
};

} // namespace zaz::test
