#include "log/Log.h"

namespace zlog {

void info(const QLoggingCategory& category, const QString& line) {
    if (category.isInfoEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote() << line;
}

void warning(const QLoggingCategory& category, const QString& line) {
    if (category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning().noquote() << line;
}

void installLineFormat() {
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{category} %{message}"));
}

} // namespace zlog
