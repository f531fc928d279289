#pragma once

#include <QString>

// Lengths and cuts in user-perceived characters, so an emoji or an accented letter written as
// several code points is never split.
namespace graphemetext {

qsizetype count(const QString& text);
// The first `limit` characters of `text` (all of it when shorter).
QString prefix(const QString& text, qsizetype limit);
// The longest start of `text` that ends between two characters and is at most `maxLength`
// UTF-16 units long: a cut by storage size that never splits a character.
QString prefixWithinLength(const QString& text, qsizetype maxLength);

} // namespace graphemetext
