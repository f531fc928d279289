#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace zaz::test {

// A "Name:   123456 kB" field of a /proc status or smaps_rollup text; -1 when it is missing.
inline qint64 procKiB(const QString& text, const QString& name) {
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(name),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The text of /proc/<pid>/<file>; empty when the process is gone.
inline QString procText(qint64 pid, const char* file) {
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    return pid > 0 && status.open(QIODevice::ReadOnly) ? QString::fromLatin1(status.readAll()) : QString();
}

} // namespace zaz::test
