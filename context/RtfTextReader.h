#pragma once

#include "context/ResumeTextSink.h"

#include <QByteArray>

// Plain text of an RTF document, read by a small parser of our own: groups, control words and
// symbols, \par and friends, \'hh in the document's code page, \uN with its \ucN fallback skip,
// and destinations that hold no body text (font and colour tables, style sheet, document info,
// pictures, headers and footers, and every \* group) skipped. Parsing ends once the sink is full.
class RtfTextReader {
public:
    // Failed when the bytes are not an RTF document.
    static ResumeReadResult read(const QString& path, const QByteArray& bytes, ResumeTextSink& sink);
};
