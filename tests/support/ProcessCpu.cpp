#include "tests/support/ProcessCpu.h"

#include "tests/support/ProcMemory.h"

#include <QStringList>
#include <unistd.h>

namespace zaz::test {

std::optional<double> processCpuSeconds(qint64 pid) {
    // "pid (name) state ..." where the name may hold spaces: count the fields after the last ')'.
    const QString line = procFile(pid, QStringLiteral("stat"));
    const qsizetype nameEnd = line.lastIndexOf(QLatin1Char(')'));
    if (nameEnd < 0)
        return std::nullopt;
    const QStringList fields = line.mid(nameEnd + 2).split(QLatin1Char(' '));
    // utime and stime are fields 14 and 15 of the whole line, so 12 and 13 after the name.
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace zaz::test
