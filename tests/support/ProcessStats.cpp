#include "tests/support/ProcessStats.h"

#include <QFile>
#include <QRegularExpression>
#include <unistd.h>

namespace zaz::test {

namespace {

std::optional<qint64> fieldKiB(const QString& path, const QString& field) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QRegularExpression::escape(field)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(file.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

} // namespace

std::optional<qint64> procStatusKiB(qint64 pid, const QString& field) {
    return fieldKiB(QStringLiteral("/proc/%1/status").arg(pid), field);
}

std::optional<qint64> procRollupKiB(qint64 pid, const QString& field) {
    return fieldKiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), field);
}

std::optional<double> processCpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ..." where the name may hold spaces: count fields after the last ')'.
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace zaz::test
