#pragma once

#include <QString>

// Lengths and cuts in user-perceived characters, so an emoji or an accented letter written as
// several code points is never split.
namespace graphemetext {

qsizetype count(const QString& text);
// The first `limit` characters of `text` (all of it when shorter).
QString prefix(const QString& text, qsizetype limit);

} // namespace graphemetext
