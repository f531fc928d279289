#include "history/SessionDates.h"

#include <QLocale>

namespace {

// "Ap" is the locale's own AM/PM text; plain "a" would force lower case.
QString format(const QDateTime& timestamp, const QString& pattern) {
    return QLocale().toString(timestamp.toLocalTime(), pattern);
}

} // namespace

namespace SessionDates {

QString longDate(const QDateTime& timestamp) {
    return format(timestamp, QStringLiteral("MMM d, yyyy - h:mm Ap"));
}

QString shortDate(const QDateTime& timestamp) {
    return format(timestamp, QStringLiteral("MMM d, h:mm Ap"));
}

} // namespace SessionDates
