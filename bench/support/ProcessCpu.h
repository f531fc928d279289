#pragma once

#include <QtGlobal>

namespace zaz::bench {

// CPU seconds (user and system) a process has used so far; 0 when it cannot be read.
double cpuSeconds(qint64 pid);

} // namespace zaz::bench
