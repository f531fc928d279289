#pragma once

#include <QDateTime>
#include <QString>

// How the history screen and the exports write a session's time, in the user's locale and zone.
namespace SessionDates {

// "Mar 14, 2025 - 9:26 AM": detail header, exports and the search.
QString longDate(const QDateTime& timestamp);
// "Mar 14, 9:26 AM": the list rows.
QString shortDate(const QDateTime& timestamp);

} // namespace SessionDates
