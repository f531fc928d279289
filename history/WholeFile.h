#pragma once

#include <QByteArray>
#include <QString>

// Writes a file through a temporary file in the same folder renamed over the target: it is
// replaced as a whole or not at all, so a crash or a full disk leaves the previous version whole.
class WholeFile {
public:
    // Empty on success, otherwise the reason it failed.
    static QString write(const QString& path, const QByteArray& bytes);
};
