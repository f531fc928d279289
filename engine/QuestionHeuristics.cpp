/*
 * Answers questions about text by plain string matching. Fillers and introduction requests are
 * found from phrase lists, and an answer's mode from a code fence and the modes used in the
 * session. The lasting facts come from keyword lines of an introduction, and projects from a
 * case-insensitive search of the known names. Only extractProjectNames changes state, by appending
 * to the caller's list.
 */
#include "engine/QuestionHeuristics.h"

#include "engine/EngineLog.h"
#include "ui/ProjectNames.h"

#include <algorithm>

namespace QuestionHeuristics {
namespace {

bool containsAny(const QString& text, const QStringList& needles,
                 Qt::CaseSensitivity cs = Qt::CaseSensitive) {
    // True as soon as one needle is found; an empty needle list gives false.
    return std::any_of(needles.begin(), needles.end(),
                       [&](const QString& needle) { return text.contains(needle, cs); });
}

} // namespace

bool isFillerPhrase(const QString& text) {
    static const QStringList fillers{
        QStringLiteral("okay"),     QStringLiteral("ok"),     QStringLiteral("right"),
        QStringLiteral("yeah"),     QStringLiteral("yep"),    QStringLiteral("yup"),
        QStringLiteral("uh-huh"),   QStringLiteral("mm-hmm"), QStringLiteral("i see"),
        QStringLiteral("continue"), QStringLiteral("go on"),  QStringLiteral("sure"),
        QStringLiteral("alright"),  QStringLiteral("got it"), QStringLiteral("understood"),
        QStringLiteral("mhm"),
    };
    // Only the whole text counts: "okay" and " OK " are fillers, "okay so" is not.
    return fillers.contains(text.toLower().trimmed());
}

bool isIntroductionRequest(const QString& text) {
    static const QStringList phrases{
        QStringLiteral("tell me about yourself"),       QStringLiteral("your introduction"),
        QStringLiteral("give me a brief introduction"), QStringLiteral("walk me through your background"),
        QStringLiteral("start with your introduction"),
    };
    // The text is lowered and every phrase is already lower case, so the default case-sensitive
    // search matches any casing.
    return containsAny(text.toLower(), phrases);
}

QString determineMode(const QString& question, const QString& answer,
                      const QSet<QString>& modesUsedInSession) {
    Q_UNUSED(question);
    // A triple backtick anywhere in the answer wins over HOLD.
    if (answer.contains(QStringLiteral("```")))
        return QStringLiteral("CODING");
    if (modesUsedInSession.contains(QStringLiteral("HOLD")))
        return QStringLiteral("HOLD");
    return QStringLiteral("AUTO");
}

QString extractInterviewCanon(const QString& answer) {
    // Deliberately case-sensitive: "Years" at a sentence start is not taken.
    static const QStringList experienceWords{QStringLiteral("years"), QStringLiteral("experience")};
    static const QStringList roleWords{QStringLiteral("engineer"), QStringLiteral("developer"),
                                       QStringLiteral("architect")};

    const QStringList lines = answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList taken;
    // Only the first ten non-empty lines are examined, and at most three taken entries are joined;
    // a line matching both word lists fills two of those places.
    for (const QString& line : lines.mid(0, 10)) {
        // A line may pass both tests and is then taken twice.
        if (containsAny(line, experienceWords))
            taken.append(line);
        if (containsAny(line, roleWords))
            taken.append(line);
    }
    if (taken.isEmpty())
        return QStringLiteral("Senior software engineer with extensive experience.");
    return taken.mid(0, 3).join(QLatin1Char(' '));
}

void extractProjectNames(const QString& answer, QStringList& projectsTracked) {
    for (const QString& name : projectNames()) {
        if (answer.contains(name, Qt::CaseInsensitive) && !projectsTracked.contains(name)) {
            projectsTracked.append(name);
            qCInfo(lcEngine).noquote() << QStringLiteral("📝 Tracked new project: ") + name;
        }
    }
}

} // namespace QuestionHeuristics
