#pragma once

#include <QString>
#include <QStringList>

// What reading one resume file gave: its plain text, or why there is none. The callers word
// the failure for their own screen; `detail` is the reader's own account of it.
struct ResumeReadResult {
    enum class Status {
        Ok,
        Unsupported, // no reader for this extension; nothing was read
        TooLarge,    // over the size limit; nothing was read
        Failed,      // not a regular file, or the reader for its format could not make sense of it
        Cancelled,   // a newer import or the user ended the read; there is no text
    };

    Status status = Status::Failed;
    QString extension; // lower case, as the file was routed
    QString text;      // the text; for PDF every page followed by "\n"
    QStringList pages; // PDF only: each page's own text, in order
    QString detail;
    // The document holds more text than the reader keeps; `text` is its beginning.
    bool truncated = false;

    bool ok() const { return status == Status::Ok; }

    static ResumeReadResult success(QString text) {
        ResumeReadResult result;
        result.status = Status::Ok;
        result.text = std::move(text);
        return result;
    }

    static ResumeReadResult failure(QString detail, Status status = Status::Failed) {
        ResumeReadResult result;
        result.status = status;
        result.detail = std::move(detail);
        return result;
    }
};
