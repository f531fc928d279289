#pragma once

#include "context/ResumeReadResult.h"

// A plain-text file decoded as UTF-8; bytes that are not valid UTF-8 make it unreadable.
class PlainTextReader {
public:
    static ResumeReadResult read(const QString& path);
};
