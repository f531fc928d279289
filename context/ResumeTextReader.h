#pragma once

#include "context/ResumeReadResult.h"

#include <QCoro/QCoroTask>
#include <chrono>

// The one way into the resume readers: routes a file by its extension (compared in lower case)
// to the reader for its format, refuses files over the size limit before reading a byte, and
// reads away from the main thread so a large document never freezes the window.
struct ResumeReaderOptions {
    QString docConverter = QStringLiteral("antiword");
    std::chrono::milliseconds docTimeout{20000};
    qint64 maxFileBytes = 20ll * 1024 * 1024;
};

class ResumeTextReader {
public:
    static constexpr qint64 kDefaultMaxFileBytes = 20ll * 1024 * 1024;
    using Options = ResumeReaderOptions;

    static QCoro::Task<ResumeReadResult> read(QString path, Options options = {});

    // "pdf", "docx", "doc", "rtf" or "txt" for a file we can read; the lower-cased extension otherwise.
    static QString extensionOf(const QString& path);
    static bool isSupportedExtension(const QString& extension);
};
