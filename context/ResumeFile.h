#pragma once

#include "context/ResumeReadResult.h"

#include <QByteArray>
#include <QString>

// The one way a resume file is opened: without ever waiting on it (a FIFO or a device named like
// a resume must not hang the read), and only when it is a regular file within the size limit.
// Nothing is read from anything else.
namespace ResumeFile {

// An Ok result when `path` is a regular file of at most `maxBytes`; otherwise TooLarge, or Failed
// with the reason in words a user can follow.
ResumeReadResult check(const QString& path, qint64 maxBytes);
// The same check, then the file's bytes into `bytes`, from the very file that was checked.
ResumeReadResult read(const QString& path, qint64 maxBytes, QByteArray* bytes);

} // namespace ResumeFile
