/*
 * Counts and cuts strings by user-perceived characters, using QTextBoundaryFinder's grapheme
 * boundaries, so that a cut never lands inside a multi-code-point character.
 */
#include "text/GraphemeText.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace graphemetext {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    // Each boundary after the start ends one character, so the number of boundaries reached is the
    // character count.
    while (finder.toNextBoundary() != -1)
        ++characters;
    return characters;
}

QString prefix(const QString& text, qsizetype limit) {
    if (limit <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype end = 0;
    while (characters < limit) {
        const qsizetype next = finder.toNextBoundary();
        // Running out of boundaries before `limit` means the text is shorter, so it comes back
        // whole.
        if (next == -1)
            return text;
        end = next;
        ++characters;
    }
    return text.left(end);
}

QString prefixWithinLength(const QString& text, qsizetype maxLength) {
    if (text.size() <= maxLength)
        return text;
    if (maxLength <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(maxLength);
    // A cut inside a character steps back to where that character starts; for an e plus combining
    // accent with maxLength 1, position 1 is not a boundary, so the result is empty.
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    // Clamped at zero so that a failed step back never becomes a negative length.
    return text.left(std::max<qsizetype>(finder.position(), 0));
}

} // namespace graphemetext
