#pragma once

#include <QString>
#include <QStringList>

// Scoring a transcription against what was said.
namespace zaz::test {

// The words of `text` as a recogniser spells them: lower case, no punctuation, numbers written out
// ("10,000" becomes "ten thousand"), "C++" and "C#" as said, hyphenated and dotted words apart
// ("Node.js" is "node js"), and a run of single letters as one word ("a p i" is "api"), so that an
// acronym counts the same whether it was heard as letters or as one word.
QStringList spokenWords(const QString& text);

struct WordErrors {
    int edits = 0; // substitutions, deletions and insertions
    int words = 0; // words of the reference
    WordErrors& operator+=(const WordErrors& other) {
        edits += other.edits;
        words += other.words;
        return *this;
    }
    double rate() const { return words ? double(edits) / words : 0.0; }
};

// The fewest word edits that turn `reference` into `hypothesis`.
WordErrors wordErrors(const QStringList& reference, const QStringList& hypothesis);

} // namespace zaz::test
