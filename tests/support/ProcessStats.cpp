#include "tests/support/ProcessMemory.h"

#include <QFile>
#include <QRegularExpression>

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

} // namespace zaz::test
