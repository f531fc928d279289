#pragma once

#include "history/InterviewSession.h"

#include <QString>

// One session as a Markdown document.
class MarkdownExporter {
public:
    static QString document(const InterviewSession& session);
};
