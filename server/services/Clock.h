#pragma once

#include <cstdint>

namespace zaz::server {

// Wall-clock time in whole seconds since the epoch. The account services take one, so tests can
// move time instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowSeconds() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowSeconds() const override;
};

} // namespace zaz::server
