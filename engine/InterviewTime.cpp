/*
 * Formats a date's local clock time with C-locale AM/PM, so the output never follows the user's
 * locale; an invalid date gives an empty string.
 */
#include "engine/InterviewTime.h"

#include <QLocale>

namespace InterviewTime {

QString formatTime(const QDateTime& date) {
    if (!date.isValid())
        return {};
    return QLocale::c().toString(date.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

} // namespace InterviewTime
