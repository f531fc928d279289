/*
 * Turns text into the words a speech recogniser would output and counts the word-level edit
 * distance between two such lists. spokenWords() lower-cases the text, spells out C++, C# and
 * numbers through numberInWords(), replaces punctuation with spaces and merges runs of single
 * letters. wordErrors() then compares the two lists with a Levenshtein table kept two rows at a
 * time.
 */
#include "tests/support/TranscriptScore.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace zaz::test {
namespace {

// Builds English words recursively. Numbers below 20 come from the table, numbers below 100 are
// the tens word plus the remainder, and larger numbers are the count of the largest unit, its name
// and the remainder. For example, 1234 gives "one thousand two hundred thirty four". spokenWords
// passes at most twelve digits, so the billion case is enough.
QString numberInWords(long long n) {
    static const char* const ones[] = {"zero",    "one",     "two",       "three",    "four",
                                       "five",    "six",     "seven",     "eight",    "nine",
                                       "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                       "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* const tens[] = {"",      "",      "twenty",  "thirty", "forty",
                                       "fifty", "sixty", "seventy", "eighty", "ninety"};
    if (n < 20)
        return QString::fromLatin1(ones[n]);
    if (n < 100)
        return QString::fromLatin1(tens[n / 10]) +
               (n % 10 ? QLatin1Char(' ') + numberInWords(n % 10) : QString());
    const auto part = [](long long value, long long unit, const char* name) {
        return numberInWords(value / unit) + QLatin1Char(' ') + QLatin1String(name) +
               (value % unit ? QLatin1Char(' ') + numberInWords(value % unit) : QString());
    };
    if (n < 1000)
        return part(n, 100, "hundred");
    if (n < 1000000)
        return part(n, 1000, "thousand");
    if (n < 1000000000)
        return part(n, 1000000, "million");
    return part(n, 1000000000, "billion");
}

} // namespace

QStringList spokenWords(const QString& text) {
    QString out = text.toLower();
    static const QRegularExpression cpp(QStringLiteral("\\bc\\+\\+")), csharp(QStringLiteral("\\bc#"));
    out.replace(cpp, QStringLiteral(" c plus plus "));
    out.replace(csharp, QStringLiteral(" c sharp "));
    // Comma-grouped numbers such as 10,000 are matched as a whole before plain digit runs, and
    // their commas are removed before conversion.
    static const QRegularExpression number(QStringLiteral("\\d{1,3}(,\\d{3})+|\\d+"));
    for (auto match = number.match(out); match.hasMatch();) {
        QString digits = match.captured().remove(QLatin1Char(','));
        // Runs longer than twelve digits stay as digits, since numberInWords only names units up
        // to billions.
        const QString said = digits.size() > 12 ? digits : numberInWords(digits.toLongLong());
        out.replace(match.capturedStart(), match.capturedLength(),
                    QLatin1Char(' ') + said + QLatin1Char(' '));
        // The search resumes after the inserted words and their two padding spaces, so text
        // already converted is not scanned again.
        match = number.match(out, match.capturedStart() + said.size() + 2);
    }
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9']+"));
    out.replace(notWord, QStringLiteral(" "));

    QStringList words;
    QString letters; // a run of single letters, spelt out
    const auto endRun = [&] {
        if (!letters.isEmpty())
            words.append(letters);
        letters.clear();
    };
    // Apostrophes survive the punctuation pass so that words like "don't" stay whole. Leading and
    // trailing apostrophes are trimmed here.
    for (QString word : out.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        while (word.startsWith(QLatin1Char('\'')))
            word.remove(0, 1);
        while (word.endsWith(QLatin1Char('\'')))
            word.chop(1);
        if (word.isEmpty())
            continue;
        // For example, "a p i key" gives "api" and "key".
        if (word.size() == 1) {
            letters += word; // a lone "a" or "i" stays a word of its own
            continue;
        }
        endRun();
        words.append(word);
    }
    endRun();
    return words;
}

WordErrors wordErrors(const QStringList& reference, const QStringList& hypothesis) {
    // Levenshtein distance over words, one row at a time.
    std::vector<int> previous(std::size_t(hypothesis.size()) + 1), current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int substitution = previous[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
        }
        std::swap(previous, current);
    }
    return {previous.back(), int(reference.size())};
}

} // namespace zaz::test
