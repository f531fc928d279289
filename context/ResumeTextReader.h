#pragma once

#include "backend/CancelToken.h"
#include "context/ResumeReadResult.h"

#include <QCoro/QCoroTask>
#include <chrono>

// The one way into the resume readers: routes a file by its extension (compared in lower case)
// to the reader for its format, reads only regular files within the size limit, and reads away
// from the main thread so a large document never freezes the window. Only the beginning of a
// resume is ever used, so a reader stops once it has `maxTextLength` UTF-16 units of text, and a
// cancel ends a running read.
struct ResumeReaderOptions {
    QString docConverter = QStringLiteral("antiword");
    std::chrono::milliseconds docTimeout{20000};
    qint64 maxFileBytes = 20ll * 1024 * 1024;
    // Well over the 12 000 characters a resume import sends on, even in a script whose
    // characters take several units each.
    qsizetype maxTextLength = 60000;
};

class ResumeTextReader {
public:
    static constexpr qint64 kDefaultMaxFileBytes = 20ll * 1024 * 1024;
    using Options = ResumeReaderOptions;

    static QCoro::Task<ResumeReadResult> read(QString path, Options options = {},
                                              CancelToken cancel = CancelToken());

    // "pdf", "docx", "doc", "rtf" or "txt" for a file we can read; the lower-cased extension otherwise.
    static QString extensionOf(const QString& path);
    static bool isSupportedExtension(const QString& extension);
    // The file dialogs' filters: every readable format, then each kind on its own.
    static QStringList dialogNameFilters();
};
