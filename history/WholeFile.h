#pragma once

#include <QByteArray>
#include <QString>

// Whole files in one step. Writing goes through a temporary file in the same folder renamed over
// the target: it is replaced as a whole or not at all, so a crash or a full disk leaves the
// previous version whole. Reading takes regular files only, up to a size limit, so that a pipe,
// a device or a huge file under a familiar name can neither block the reader nor fill the memory.
class WholeFile {
public:
    // Empty on success, otherwise the reason it failed.
    static QString write(const QString& path, const QByteArray& bytes);
    // The file's bytes in `bytes`; empty on success, otherwise the reason it was not read.
    static QString read(const QString& path, qint64 maxBytes, QByteArray* bytes);
};
