#pragma once

#include <QString>

namespace zaz::test {

// The text of /proc/<pid>/<file> ("status", "smaps_rollup"); empty when it cannot be read.
QString procFile(qint64 pid, const QString& file);
// A "Name:   123456 kB" field of a /proc status or smaps_rollup text, in KiB; -1 when missing.
qint64 procFieldKiB(const QString& text, const QString& name);
// Starts VmHWM of process `pid` afresh from what it holds resident now (Linux clear_refs).
bool resetPeakResident(qint64 pid);
// This process's peak resident memory so far (VmHWM), in KiB; -1 when unknown.
qint64 peakResidentKiB();
// Starts the peak afresh from the memory resident now (Linux clear_refs), so that the next
// peakResidentKiB() tells what the work since then cost. Returns the resident KiB at the reset.
qint64 restartPeakResident();

} // namespace zaz::test
