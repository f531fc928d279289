#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zaz::test {

// A "Name:   123 kB" field of /proc/<pid>/status (VmRSS, VmHWM, …) or of smaps_rollup (Pss), in
// kibibytes; nothing when the process or the field is not there.
std::optional<qint64> procStatusKiB(qint64 pid, const QString& field);
std::optional<qint64> procRollupKiB(qint64 pid, const QString& field);

// The CPU time the process (all its threads) has used so far, user and system, in seconds.
std::optional<double> processCpuSeconds(qint64 pid);

} // namespace zaz::test
