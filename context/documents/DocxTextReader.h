#pragma once

#include "context/ResumeTextSink.h"

#include <QByteArray>

// Text of a DOCX package: the body of word/document.xml with paragraphs, tabs and line breaks
// kept as "\n", "\t" and "\n". The part is inflated and parsed piece by piece, so reading ends
// as soon as the sink is full; elements nested deeper than any word processor writes make the
// document unreadable rather than costing memory for every level.
class DocxTextReader {
public:
    static constexpr int kMaxNesting = 256;

    static ResumeReadResult read(const QString& path, const QByteArray& bytes, ResumeTextSink& sink);
};
