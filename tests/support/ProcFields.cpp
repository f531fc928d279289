/*
 * Reads a /proc file of a process as Latin-1 text and pulls one KiB count out of it with a pattern
 * anchored to a whole line.
 */
#include "tests/support/ProcFields.h"

#include <QFile>
#include <QRegularExpression>

namespace zaz::test {

QString procFile(qint64 pid, const QString& file) {
    QFile in(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
    if (pid <= 0 || !in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(in.readAll());
}

qint64 kibibytesField(const QString& text, const QString& name) {
    // Example: the name VmRSS matches the line "VmRSS:    1234 kB" and gives 1234.
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(name),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace zaz::test
