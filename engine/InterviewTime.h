#pragma once

#include <QDateTime>
#include <QString>

namespace InterviewTime {

// A local time of day as "h:mm AM/PM" (hour without a leading zero), whatever the user's locale.
QString formatTime(const QDateTime& date);

} // namespace InterviewTime
