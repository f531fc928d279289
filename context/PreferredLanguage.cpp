/*
 * Guesses the candidate's coding language by plain substring search, first in the lowercased
 * pasted context, then in the resume's lowercased tech stack and responsibilities, with "Python"
 * as the fallback. Within each source the language groups are tried in a fixed order and the first
 * group with any match wins.
 */
#include "context/PreferredLanguage.h"

#include <initializer_list>

namespace {

// Case-sensitive search with lowercase needles, so callers lowercase the text first; an empty
// needle list gives false.
bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

std::optional<QString> fromManualContext(const QString& text) {
    // Plain substring tests: short words such as "ai" and "ml" also match inside longer words.
    if (containsAny(text, {"ai", "ml", "machine learning", "data scientist", "data engineer", "python",
                           "pytorch", "tensorflow", "pandas"}))
        return QStringLiteral("Python");
    // Tried before the Java group because "javascript" contains "java": "javascript developer"
    // gives JavaScript, not Java.
    if (containsAny(text,
                    {"frontend", "front-end", "react", "angular", "vue", "javascript", "typescript", "node"}))
        return QStringLiteral("JavaScript");
    if (containsAny(text, {"java", "spring"}))
        return QStringLiteral("Java");
    if (containsAny(text, {"golang", "go engineer"}))
        return QStringLiteral("Go");
    if (containsAny(text, {"systems", "c++"}))
        return QStringLiteral("C++");
    return std::nullopt;
}

// Entries are joined with spaces before the search. Machine-learning terms are looked for only in
// the responsibilities; every other group searches only the tech stack.
std::optional<QString> fromResume(const ResumeProfile& resume) {
    const QString tech = resume.techStack.join(QLatin1Char(' ')).toLower();
    const QString duties = resume.responsibilities.join(QLatin1Char(' ')).toLower();
    if (containsAny(tech, {"python", "pytorch", "tensorflow", "pandas", "scikit", "numpy"}) ||
        containsAny(duties, {"machine learning", "deep learning"}))
        return QStringLiteral("Python");
    // As in the pasted context, this group precedes Java so that "javascript" in the stack never
    // resolves to Java.
    if (containsAny(tech, {"react", "angular", "vue", "javascript", "typescript", "node.js"}))
        return QStringLiteral("JavaScript");
    if (containsAny(tech, {"java", "spring", "hibernate", "maven"}))
        return QStringLiteral("Java");
    if (containsAny(tech, {"go", "golang"}))
        return QStringLiteral("Go");
    if (containsAny(tech, {"c++", "cpp"}))
        return QStringLiteral("C++");
    return std::nullopt;
}

} // namespace

QString PreferredLanguage::detect(const std::optional<ResumeProfile>& resume,
                                  const std::optional<ManualContext>& manual) {
    // The pasted context decides first: a match there wins even when the resume points elsewhere.
    if (manual) {
        if (const auto language = fromManualContext(manual->freeformContext.toLower()))
            return *language;
    }
    if (resume) {
        if (const auto language = fromResume(*resume))
            return *language;
    }
    // Reached with neither source present, or when no group matched in either.
    return QStringLiteral("Python");
}
