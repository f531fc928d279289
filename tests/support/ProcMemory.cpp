/*
 * Reads memory figures from /proc. VmHWM in status serves as the peak, and writing 5 to clear_refs
 * starts that peak afresh. restartPeakResident pairs the reset with a read of VmRSS, so a test can
 * compare a later peak with the resident size at the start.
 */
#include "tests/support/ProcMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace zaz::test {

QString procFile(qint64 pid, const QString& file) {
    QFile in(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
    if (pid <= 0 || !in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(in.readAll());
}

qint64 procFieldKiB(const QString& text, const QString& name) {
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(name),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

namespace {
qint64 statusFieldKiB(const QString& name) {
    return procFieldKiB(procFile(QCoreApplication::applicationPid(), QStringLiteral("status")), name);
}
} // namespace

qint64 peakResidentKiB() {
    return statusFieldKiB(QStringLiteral("VmHWM"));
}

bool resetPeakResident(qint64 pid) {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    // Success needs a positive pid, the file opened for writing and exactly one byte written.
    return pid > 0 && clear.open(QIODevice::WriteOnly) && clear.write("5") == 1; // "reset the peak RSS"
}

qint64 restartPeakResident() {
    // The result of the reset is ignored; the VmRSS returned is -1 when the status text cannot be
    // read.
    resetPeakResident(QCoreApplication::applicationPid());
    return statusFieldKiB(QStringLiteral("VmRSS"));
}

} // namespace zaz::test
