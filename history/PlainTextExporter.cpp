/*
 * Builds a session's plain-text export as one string. It writes the title, a line of '=' under it,
 * then the date, question count and modes. Each question and answer follows, numbered from Q1.
 * Every block ends with a rule of 60 dashes and a blank line.
 */
#include "history/PlainTextExporter.h"

#include "history/SessionDates.h"
#include "text/GraphemeText.h"

QString PlainTextExporter::document(const InterviewSession& session) {
    const QString name = session.displayName();
    const QString rule = QString(60, QLatin1Char('-')) + QStringLiteral("\n\n");
    QString text;
    text += name + QStringLiteral("\n");
    // The underline's length comes from graphemetext::count of the name, not from its UTF-16
    // length.
    text += QString(graphemetext::count(name), QLatin1Char('=')) + QStringLiteral("\n\n");
    text += QStringLiteral("Date: ") + SessionDates::longDate(session.timestamp) + QStringLiteral("\n");
    text += QStringLiteral("Questions: ") + QString::number(session.questionCount) + QStringLiteral("\n");
    text += QStringLiteral("Modes Used: ") + session.modesUsed.join(QStringLiteral(", ")) +
            QStringLiteral("\n\n");
    text += rule;
    int number = 0;
    for (const QAPair& pair : session.conversationHistory) {
        ++number;
        text += QStringLiteral("Q%1: ").arg(number) + pair.question + QStringLiteral("\n\n");
        text += QStringLiteral("Answer:\n") + pair.answer + QStringLiteral("\n\n");
        text += rule;
    }
    return text;
}
