#pragma once

#include "context/ResumeReadResult.h"

// Text of a DOCX package: the body of word/document.xml with paragraphs, tabs and line breaks
// kept as "\n", "\t" and "\n".
class DocxTextReader {
public:
    static ResumeReadResult read(const QString& path);

    // The text of a word/document.xml part; false when the XML is not well-formed.
    static bool textOfDocumentXml(const QByteArray& xml, QString* text, QString* error);
};
