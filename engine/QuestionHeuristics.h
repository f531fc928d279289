#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Plain text tests over transcriptions and answers; none of them talks to the backend.
namespace QuestionHeuristics {

// Whole-string match (after lower-casing and trimming) against the short acknowledgements.
bool isFillerPhrase(const QString& text);

// Case-insensitive substring match against the phrases that ask for the candidate's introduction.
bool isIntroductionRequest(const QString& text);

// "CODING" when the answer holds a fenced code block, else "HOLD" when HOLD was used in the
// session, else "AUTO". The question does not decide anything today; it is kept for callers.
QString determineMode(const QString& question, const QString& answer,
                      const QSet<QString>& modesUsedInSession);

// The facts an introduction answer fixes for the rest of the interview.
QString extractInterviewCanon(const QString& answer);

// Appends each known project name found in the answer that is not tracked yet, in list order.
void extractProjectNames(const QString& answer, QStringList& projectsTracked);

} // namespace QuestionHeuristics
