#pragma once

#include <QString>

namespace zaz::test {

// A "Name:   123456 kB" field of a /proc status or smaps_rollup text, in KiB; -1 when missing.
qint64 procFieldKiB(const QString& text, const QString& name);
// This process's peak resident memory so far (VmHWM), in KiB; -1 when unknown.
qint64 peakResidentKiB();

} // namespace zaz::test
