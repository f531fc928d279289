/*
 * Builds the conversation-history block sent with a question: pair 1 first, then pairs chosen by
 * what the question looks like, framed by a heading and answering rules. buildSmartContext tries
 * four cases in order — a running scenario, a tracked project named in the question, follow-up
 * wording, else a normal question — and joins the parts with blank lines. If the result exceeds
 * kContextCharacterLimit in grapheme count, truncate keeps pair 1 and the last three parts and
 * drops the oldest middle parts. buildProjectContext separately lists the tracked project names.
 */
#include "engine/SmartContextBuilder.h"

#include "engine/EngineLog.h"
#include "text/GraphemeText.h"

#include <algorithm>

namespace SmartContextBuilder {
namespace {

// Parts are separated by one blank line; truncate measures with the same separator, so its count
// matches the final join.
const QString kPartSeparator = QStringLiteral("\n\n");

QString separatorLine(int width) {
    // A row of `width` copies of one character, drawn above and below the headings.
    return QString(width, QChar(0x2550));
}

QString fullPart(int number, const ConversationEntry& entry) {
    const QString n = QString::number(number);
    // Pair numbers are 1-based: entry 0 is written as Q1 and A1.
    return QStringLiteral("Q") + n + QStringLiteral(": ") + entry.question + QStringLiteral("\nA") + n +
           QStringLiteral(": ") + entry.answer;
}

QString shortenedPart(int number, const ConversationEntry& entry) {
    const QString n = QString::number(number);
    // The question is cut to 150 and the answer to 300 graphemes, and the ellipsis always follows
    // the answer.
    return QStringLiteral("Q") + n + QStringLiteral(": ") + graphemetext::prefix(entry.question, 150) +
           QStringLiteral("\nA") + n + QStringLiteral(": ") + graphemetext::prefix(entry.answer, 300) +
           QStringLiteral("...");
}

bool containsAny(const QString& text, const QStringList& needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](const QString& needle) { return text.contains(needle); });
}

// Full parts of the last `count` entries, never pair 1 (it always leads the list already).
void appendLastFull(QStringList& parts, const QList<ConversationEntry>& entries, qsizetype count) {
    // Start is at least index 1: with 4 entries and count 7, indices 1 to 3 (pairs 2 to 4) are
    // added; with 10 entries and count 5, indices 5 to 9 (pairs 6 to 10).
    const qsizetype start = std::max<qsizetype>(1, entries.size() - count);
    for (qsizetype i = start; i < entries.size(); ++i)
        parts.append(fullPart(int(i + 1), entries.at(i)));
}

QString historyHead(int questionNumber) {
    const QString line = separatorLine(60);
    return QStringLiteral("\n") + line + QStringLiteral("\nCONVERSATION HISTORY (Question ") +
           QString::number(questionNumber) + QStringLiteral(" of interview)\n") + line +
           QStringLiteral("\n\n");
}

QString instructions(int questionNumber) {
    const QString line = separatorLine(60);
    const QStringList rules{
        QStringLiteral("- You can reference previous questions by number (e.g., \"In Q3, I mentioned...\")"),
        QStringLiteral("- Maintain consistency with ALL previous answers"),
        QStringLiteral("- If this is a follow-up, build naturally on previous responses"),
        QStringLiteral("- If switching topics, don't force connections to unrelated previous answers"),
        QStringLiteral("- Use the SAME project names mentioned above (never invent new ones)"),
    };
    return QStringLiteral("\n\n") + line + QStringLiteral("\nINSTRUCTIONS FOR ANSWERING Q") +
           QString::number(questionNumber) + QStringLiteral(":\n") + line + QStringLiteral("\n") +
           rules.join(QLatin1Char('\n'));
}

// Keeps Q1 and the most recent parts, dropping the oldest middle parts until the limit holds.
QString truncate(const QStringList& parts, qsizetype count) {
    qCWarning(lcEngine).noquote() << QStringLiteral("⚠️ CONTEXT TRUNCATION: ") + QString::number(count) +
                                         QStringLiteral(" chars exceeds ") +
                                         QString::number(kContextCharacterLimit) + QStringLiteral(" limit");

    QStringList rest = parts;
    QStringList first;
    // Pair 1 is recognised by its Q1: prefix and kept apart from the parts that may be dropped.
    if (!rest.isEmpty() && rest.first().startsWith(QStringLiteral("Q1:")))
        first.append(rest.takeFirst());

    // Up to three of the last parts are always kept, whatever their length; with seven parts after
    // Q1, three are recent and four form the middle.
    const qsizetype recentCount = std::min<qsizetype>(3, rest.size());
    const QStringList recent = rest.mid(rest.size() - recentCount);
    QStringList middle = rest.mid(0, rest.size() - recentCount);

    // The limit is checked without the omission marker, which is added afterwards.
    int dropped = 0;
    // The length is recounted after each removal, so middle parts go one at a time from the oldest
    // until the text fits or none are left.
    while (!middle.isEmpty() &&
           graphemetext::count((first + middle + recent).join(kPartSeparator)) > kContextCharacterLimit) {
        middle.removeFirst();
        ++dropped;
    }

    QStringList kept = first;
    if (dropped > 0) {
        // The marker takes the place of the dropped parts, between pair 1 and the parts that
        // remain.
        kept.append(QStringLiteral("[... ") + QString::number(dropped) +
                    QStringLiteral(" earlier Q&A pairs omitted due to context length ...]"));
    }
    kept += middle;
    kept += recent;
    const QString joined = kept.join(kPartSeparator);

    qCInfo(lcEngine).noquote() << QStringLiteral("✅ Context truncated to ") +
                                      QString::number(graphemetext::count(joined)) +
                                      QStringLiteral(" chars (kept Q1 + recent ") +
                                      QString::number(recentCount) + QStringLiteral(" Q&As)");
    return joined;
}

} // namespace

QString buildSmartContext(const QList<ConversationEntry>& entries, const QStringList& projectsTracked,
                          const QString& currentQuestion) {
    static const QStringList scenarioKeywords{
        QStringLiteral("design"),  QStringLiteral("build"),     QStringLiteral("implement"),
        QStringLiteral("create"),  QStringLiteral("architect"), QStringLiteral("how would you"),
        QStringLiteral("what if"), QStringLiteral("suppose"),   QStringLiteral("imagine"),
    };
    static const QStringList topicResetPhrases{QStringLiteral("tell me about"),
                                               QStringLiteral("your experience")};
    static const QStringList followUpMarkers{
        QStringLiteral("that"),     QStringLiteral("this"),           QStringLiteral("the previous"),
        QStringLiteral("earlier"),  QStringLiteral("you mentioned"),  QStringLiteral("you said"),
        QStringLiteral("what was"), QStringLiteral("which question"),
    };

    QStringList parts;
    if (!entries.isEmpty())
        parts.append(fullPart(1, entries.first()));

    // Every test below compares the lowered question against lower-case keyword lists.
    const QString question = currentQuestion.toLower();

    QStringList lastQuestions;
    // The last (up to three) stored questions are joined and searched for scenario wording; with
    // no entries the join is empty and no scenario is running.
    for (qsizetype i = std::max<qsizetype>(0, entries.size() - 3); i < entries.size(); ++i)
        lastQuestions.append(entries.at(i).question.toLower());
    const bool scenarioRunning = containsAny(lastQuestions.join(QLatin1Char(' ')), scenarioKeywords);
    // A reset phrase such as "tell me about" in the current question ends the scenario.
    const bool scenarioContinues = scenarioRunning && !containsAny(question, topicResetPhrases);

    QString mentionedProject;
    // The first tracked name, in list order, that appears in the question is chosen.
    for (const QString& name : projectsTracked) {
        // An empty name would match every question.
        if (!name.isEmpty() && question.contains(name.toLower())) {
            mentionedProject = name;
            break;
        }
    }

    const bool followUp = containsAny(question, followUpMarkers);

    // The cases are tried in this order, so a running scenario wins over a project mention, and a
    // project mention over follow-up wording.
    if (scenarioContinues) {
        qCInfo(lcEngine).noquote() << QStringLiteral(
            "🎭 SCENARIO DETECTED - Maintaining hypothetical scenario context");
        appendLastFull(parts, entries, 7);
    } else if (!mentionedProject.isEmpty()) {
        qCInfo(lcEngine).noquote() << QStringLiteral("🎯 PROJECT DETECTED: ") + mentionedProject +
                                          QStringLiteral(" - Including full project history");
        const QString needle = mentionedProject.toLower();
        // Every later pair whose question or answer mentions the project is included, from index 1
        // since pair 1 is already there; if none match, pair 1 stands alone.
        for (qsizetype i = 1; i < entries.size(); ++i) {
            const ConversationEntry& entry = entries.at(i);
            if (!entry.question.toLower().contains(needle) && !entry.answer.toLower().contains(needle))
                continue;
            // With 10 entries, pair 5 is 5 places back and shortened, while pair 6 is 4 back and
            // given in full.
            const int number = int(i + 1);
            // Pairs five or more places back are given in brief to leave room for recent ones.
            if (entries.size() - number > 4)
                parts.append(shortenedPart(number, entry));
            else
                parts.append(fullPart(number, entry));
        }
    } else if (followUp) {
        qCInfo(lcEngine).noquote() << QStringLiteral(
            "🔄 FOLLOW-UP DETECTED - Including extended recent context");
        appendLastFull(parts, entries, 7);
    } else {
        qCInfo(lcEngine).noquote() << QStringLiteral("📝 NORMAL QUESTION - Including last 5 Q&A");
        appendLastFull(parts, entries, 5);
    }

    // This is empty only when there are no entries, since pair 1 is added whenever one exists.
    if (parts.isEmpty())
        return QString();

    // Characters as people count them: an emoji is one, however many units it takes.
    QString joined = parts.join(kPartSeparator);
    // Truncation receives the parts rather than the joined text, so it can drop whole pairs.
    if (const qsizetype characters = graphemetext::count(joined); characters > kContextCharacterLimit)
        joined = truncate(parts, characters);

    // The question being asked is numbered one past the stored pairs: with 4 stored pairs it is
    // Q5.
    const int questionNumber = int(entries.size() + 1);
    return historyHead(questionNumber) + joined + instructions(questionNumber);
}

QString buildRecentConversationContext(const QList<ConversationEntry>& entries,
                                       const QStringList& projectsTracked) {
    // A batch is several spoken parts plus screenshots, so no single question can be tested for a
    // project or follow-up wording; with an empty question a running scenario still carries on,
    // and otherwise the most recent pairs are given.
    return buildSmartContext(entries, projectsTracked, QString());
}

QString buildProjectContext(const QStringList& projectsTracked) {
    // With no tracked projects, no consistency block is added at all.
    if (projectsTracked.isEmpty())
        return QString();

    const QString line = separatorLine(36);
    QStringList items;
    // Each name becomes one dash item, in tracked order.
    for (const QString& name : projectsTracked)
        items.append(QStringLiteral("- ") + name);

    return QStringLiteral("\n") + line + QStringLiteral("\nPROJECT CONSISTENCY (MANDATORY)\n") + line +
           QStringLiteral("\n\nYou have already mentioned these projects in this interview:\n") +
           items.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nCRITICAL: If you need to reference past projects, USE THESE EXACT NAMES.\n"
                          "Do NOT invent new project names. Reuse the ones above for consistency.");
}

} // namespace SmartContextBuilder
