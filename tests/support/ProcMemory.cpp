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

namespace {
qint64 statusFieldKiB(const QString& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    return procFieldKiB(QString::fromLatin1(status.readAll()), name);
}
} // namespace

qint64 peakResidentKiB() {
    return statusFieldKiB(QStringLiteral("VmHWM"));
}

qint64 restartPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // "reset the peak resident set size"
    return statusFieldKiB(QStringLiteral("VmRSS"));
}

} // namespace zaz::test
