/*
 * Works out the name a session shows. displayName prefers the user's own non-empty name, then a
 * name found from keywords in the first question, then one chosen from the modes used. Every text
 * is translated under the context "InterviewSession".
 */
#include "history/InterviewSession.h"

#include <QCoreApplication>
#include <array>

namespace {

// tr() for the names a session gets until the user gives it one, under the translation context
// "InterviewSession".
struct Texts {
    // Gives Texts a static tr() under that context.
    Q_DECLARE_TR_FUNCTIONS(InterviewSession)
};

struct KeywordRow {
    QLatin1StringView keyword;
    // The English source text; the macro only marks it for extraction, and tr(row.label)
    // translates it at run time.
    const char* label; // marked for translation
};

// Order matters: the first keyword found wins, so "senior backend" is a Senior interview.
constexpr std::array<KeywordRow, 18> kRoleKeywords{{
    {QLatin1StringView("senior"), QT_TRANSLATE_NOOP("InterviewSession", "Senior")},
    {QLatin1StringView("junior"), QT_TRANSLATE_NOOP("InterviewSession", "Junior")},
    {QLatin1StringView("backend"), QT_TRANSLATE_NOOP("InterviewSession", "Backend")},
    {QLatin1StringView("frontend"), QT_TRANSLATE_NOOP("InterviewSession", "Frontend")},
    {QLatin1StringView("fullstack"), QT_TRANSLATE_NOOP("InterviewSession", "Full Stack")},
    {QLatin1StringView("full stack"), QT_TRANSLATE_NOOP("InterviewSession", "Full Stack")},
    {QLatin1StringView("devops"), QT_TRANSLATE_NOOP("InterviewSession", "DevOps")},
    {QLatin1StringView("mobile"), QT_TRANSLATE_NOOP("InterviewSession", "Mobile")},
    {QLatin1StringView("ios"), QT_TRANSLATE_NOOP("InterviewSession", "iOS")},
    {QLatin1StringView("android"), QT_TRANSLATE_NOOP("InterviewSession", "Android")},
    {QLatin1StringView("react"), QT_TRANSLATE_NOOP("InterviewSession", "React")},
    {QLatin1StringView("python"), QT_TRANSLATE_NOOP("InterviewSession", "Python")},
    {QLatin1StringView("java"), QT_TRANSLATE_NOOP("InterviewSession", "Java")},
    {QLatin1StringView("golang"), QT_TRANSLATE_NOOP("InterviewSession", "Go")},
    {QLatin1StringView("node"), QT_TRANSLATE_NOOP("InterviewSession", "Node.js")},
    {QLatin1StringView("data engineer"), QT_TRANSLATE_NOOP("InterviewSession", "Data Engineer")},
    {QLatin1StringView("ml engineer"), QT_TRANSLATE_NOOP("InterviewSession", "ML Engineer")},
    {QLatin1StringView("software engineer"), QT_TRANSLATE_NOOP("InterviewSession", "SWE")},
}};

// The name a first question suggests, or an empty string. Plain substring tests on purpose:
// "javascript" counts as java and "scenarios" as ios.
QString nameFromQuestion(const QString& question) {
    // Lowercased so the match ignores case; all the keywords are lowercase.
    const QString text = question.toLower();
    // "Senior Java developer" hits "senior" before "java" and becomes "Senior Interview"; "full
    // stack" needs a row of its own because "fullstack" does not match text that has a space.
    for (const KeywordRow& row : kRoleKeywords) {
        if (text.contains(row.keyword))
            return Texts::tr("%1 Interview").arg(Texts::tr(row.label));
    }
    // These checks run only when no role keyword matched, e.g. "Tell me about yourself" gives
    // "General Interview".
    if (text.contains(QLatin1StringView("tell me about yourself")) ||
        text.contains(QLatin1StringView("introduce yourself")))
        return Texts::tr("General Interview");
    // "design a" also matches "design an API".
    if (text.contains(QLatin1StringView("system design")) || text.contains(QLatin1StringView("design a")))
        return Texts::tr("System Design Interview");
    if (text.contains(QLatin1StringView("algorithm")) || text.contains(QLatin1StringView("leetcode")))
        return Texts::tr("Algorithms Interview");
    // An empty result makes displayName fall back to the modes.
    return {};
}

QString nameFromModes(const QStringList& modes) {
    const QString coding = QStringLiteral("CODING");
    // ["CODING"] gives Coding, ["AUTO","CODING"] gives Technical, ["HOLD"] gives Behavioral, and
    // an empty list gives "Interview Session".
    if (modes.size() == 1 && modes.first() == coding)
        return Texts::tr("Coding Interview");
    if (modes.contains(coding))
        return Texts::tr("Technical Interview");
    if (modes.contains(QStringLiteral("HOLD")) || modes.contains(QStringLiteral("AUTO")))
        return Texts::tr("Behavioral Interview");
    return Texts::tr("Interview Session");
}

} // namespace

QString InterviewSession::displayName() const {
    // A set but empty name counts as no name.
    if (sessionName && !sessionName->isEmpty())
        return *sessionName;
    // With no pairs, the question step is skipped and the modes decide.
    if (!conversationHistory.isEmpty()) {
        const QString name = nameFromQuestion(conversationHistory.first().question);
        if (!name.isEmpty())
            return name;
    }
    return nameFromModes(modesUsed);
}
