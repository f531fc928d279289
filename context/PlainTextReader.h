#pragma once

#include "context/ResumeTextSink.h"

#include <QByteArray>

// A plain-text file decoded as UTF-8; bytes that are not valid UTF-8 make it unreadable. Bytes
// past the text the sink keeps are not looked at.
class PlainTextReader {
public:
    static ResumeReadResult read(const QString& path, const QByteArray& bytes, ResumeTextSink& sink);
};
