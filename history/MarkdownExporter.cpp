/*
 * Renders a session as Markdown: a level-one title from displayName, bold date, question-count and
 * mode lines, a rule, then each pair under a numbered level-two heading, each closed by a rule.
 */
#include "history/MarkdownExporter.h"

#include "history/SessionDates.h"

QString MarkdownExporter::document(const InterviewSession& session) {
    QString text;
    text += QStringLiteral("# ") + session.displayName() + QStringLiteral("\n\n");
    text += QStringLiteral("**Date:** ") + SessionDates::longDate(session.timestamp) + QStringLiteral("\n");
    text += QStringLiteral("**Questions:** ") + QString::number(session.questionCount) + QStringLiteral("\n");
    text += QStringLiteral("**Modes Used:** ") + session.modesUsed.join(QStringLiteral(", ")) +
            QStringLiteral("\n\n");
    text += QStringLiteral("---\n\n");
    // Numbers count the stored pairs from Q1, not questionCount, so the two may differ.
    int number = 0;
    for (const QAPair& pair : session.conversationHistory) {
        ++number;
        text += QStringLiteral("## Q%1: ").arg(number) + pair.question + QStringLiteral("\n\n");
        text += QStringLiteral("**Answer:**\n\n") + pair.answer + QStringLiteral("\n\n");
        text += QStringLiteral("---\n\n");
    }
    return text;
}
