#pragma once

#include "context/ResumeReadResult.h"

// Text of a PDF through Poppler: every page's text followed by one line feed. A file Poppler
// cannot open, or one locked by a password, is a failure.
class PdfTextReader {
public:
    static ResumeReadResult read(const QString& path);
};
