#pragma once

#include <QString>
#include <QtGlobal>

namespace zaz::test {

// The text of /proc/<pid>/<file> ("status", "smaps_rollup"); empty when it cannot be read.
QString procFile(qint64 pid, const QString& file);
// The value of a "Name:   123456 kB" line of such a text, in KiB; -1 when the line is missing.
qint64 kibibytesField(const QString& text, const QString& name);

} // namespace zaz::test
