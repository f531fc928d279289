/*
 * Builds the candidate context from the interview store, copying the manual text and the resume's
 * compact summary when each is present and leaving the other empty, and writes it as JSON.
 */
#include "answers/CandidateContext.h"

#include "context/InterviewContext.h"

CandidateContext CandidateContext::fromStore(const InterviewContext& store) {
    CandidateContext context;
    if (store.manualContext())
        context.manualContext = store.manualContext()->freeformContext;
    if (store.resumeProfile())
        context.resumeContext = store.resumeProfile()->compactSummary;
    return context;
}

QJsonObject CandidateContext::toJson() const {
    return QJsonObject{{QStringLiteral("manualContext"), manualContext},
                       {QStringLiteral("resumeContext"), resumeContext}};
}
