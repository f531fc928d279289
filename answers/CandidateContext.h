#pragma once

#include <QJsonObject>
#include <QString>

class InterviewContext;

// The candidate context that travels with an answer request: the pasted free-form context and
// the resume's compact summary. A missing part is an empty string, never an absent key.
struct CandidateContext {
    QString manualContext;
    QString resumeContext;

    // What the context store holds right now: its manual text and its resume's compact summary.
    static CandidateContext fromStore(const InterviewContext& store);

    // {"manualContext": ..., "resumeContext": ...}, exactly these two string entries.
    QJsonObject toJson() const;

    bool operator==(const CandidateContext&) const = default;
};
