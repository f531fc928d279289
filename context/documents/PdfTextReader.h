#pragma once

#include "context/ResumeTextSink.h"

#include <QByteArray>

// Text of a PDF through Poppler: every page's text followed by one line feed, page by page until
// the sink is full or the read is cancelled. A file Poppler cannot open, or one locked by a
// password, is a failure.
class PdfTextReader {
public:
    static ResumeReadResult read(const QString& path, const QByteArray& bytes, ResumeTextSink& sink);
};
