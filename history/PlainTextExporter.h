#pragma once

#include "history/InterviewSession.h"

#include <QString>

// One session as a plain-text document.
class PlainTextExporter {
public:
    static QString document(const InterviewSession& session);
};
