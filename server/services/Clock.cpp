/*
 * Reads the system wall clock and truncates it to whole seconds since the Unix epoch.
 */
#include "server/services/Clock.h"

#include <chrono>

namespace zaz::server {

std::int64_t SystemClock::nowSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace zaz::server
