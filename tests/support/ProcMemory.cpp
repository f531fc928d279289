#include "tests/support/ProcMemory.h"

#include <QFile>
#include <QRegularExpression>

namespace zaz::test {

qint64 procFieldKiB(const QString& text, const QString& name) {
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(name),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    return procFieldKiB(QString::fromLatin1(status.readAll()), QStringLiteral("VmHWM"));
}

} // namespace zaz::test
