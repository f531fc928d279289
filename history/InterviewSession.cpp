#include "history/InterviewSession.h"

#include <array>

namespace {

struct KeywordRow {
    QLatin1StringView keyword;
    QLatin1StringView label;
};

// Order matters: the first keyword found wins, so "senior backend" is a Senior interview.
constexpr std::array<KeywordRow, 18> kRoleKeywords{{
    {QLatin1StringView("senior"), QLatin1StringView("Senior")},
    {QLatin1StringView("junior"), QLatin1StringView("Junior")},
    {QLatin1StringView("backend"), QLatin1StringView("Backend")},
    {QLatin1StringView("frontend"), QLatin1StringView("Frontend")},
    {QLatin1StringView("fullstack"), QLatin1StringView("Full Stack")},
    {QLatin1StringView("full stack"), QLatin1StringView("Full Stack")},
    {QLatin1StringView("devops"), QLatin1StringView("DevOps")},
    {QLatin1StringView("mobile"), QLatin1StringView("Mobile")},
    {QLatin1StringView("ios"), QLatin1StringView("iOS")},
    {QLatin1StringView("android"), QLatin1StringView("Android")},
    {QLatin1StringView("react"), QLatin1StringView("React")},
    {QLatin1StringView("python"), QLatin1StringView("Python")},
    {QLatin1StringView("java"), QLatin1StringView("Java")},
    {QLatin1StringView("golang"), QLatin1StringView("Go")},
    {QLatin1StringView("node"), QLatin1StringView("Node.js")},
    {QLatin1StringView("data engineer"), QLatin1StringView("Data Engineer")},
    {QLatin1StringView("ml engineer"), QLatin1StringView("ML Engineer")},
    {QLatin1StringView("software engineer"), QLatin1StringView("SWE")},
}};

// The name a first question suggests, or an empty string. Plain substring tests on purpose:
// "javascript" counts as java and "scenarios" as ios.
QString nameFromQuestion(const QString& question) {
    const QString text = question.toLower();
    for (const KeywordRow& row : kRoleKeywords) {
        if (text.contains(row.keyword))
            return row.label + QLatin1StringView(" Interview");
    }
    if (text.contains(QLatin1StringView("tell me about yourself")) ||
        text.contains(QLatin1StringView("introduce yourself")))
        return QStringLiteral("General Interview");
    if (text.contains(QLatin1StringView("system design")) || text.contains(QLatin1StringView("design a")))
        return QStringLiteral("System Design Interview");
    if (text.contains(QLatin1StringView("algorithm")) || text.contains(QLatin1StringView("leetcode")))
        return QStringLiteral("Algorithms Interview");
    return {};
}

QString nameFromModes(const QStringList& modes) {
    const QString coding = QStringLiteral("CODING");
    if (modes.size() == 1 && modes.first() == coding)
        return QStringLiteral("Coding Interview");
    if (modes.contains(coding))
        return QStringLiteral("Technical Interview");
    if (modes.contains(QStringLiteral("HOLD")) || modes.contains(QStringLiteral("AUTO")))
        return QStringLiteral("Behavioral Interview");
    return QStringLiteral("Interview Session");
}

} // namespace

QString InterviewSession::displayName() const {
    if (sessionName && !sessionName->isEmpty())
        return *sessionName;
    if (!conversationHistory.isEmpty()) {
        const QString name = nameFromQuestion(conversationHistory.first().question);
        if (!name.isEmpty())
            return name;
    }
    return nameFromModes(modesUsed);
}
