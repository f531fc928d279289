#pragma once

#include <QtGlobal>
#include <optional>

namespace zaz::test {

// The CPU time a process (all its threads) has used so far, user and system, in seconds; from
// /proc/<pid>/stat, so in clock ticks (10 ms).
std::optional<double> processCpuSeconds(qint64 pid);

} // namespace zaz::test
