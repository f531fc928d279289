#pragma once

#include <QString>

// The number of characters as a reader counts them (grapheme clusters), so an accented letter
// or an emoji counts once however many code units it takes.
qsizetype characterCount(const QString& text);
