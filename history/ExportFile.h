#pragma once

#include <QByteArray>
#include <QString>

// Writes a finished export: the file is replaced as a whole or not at all.
class ExportFile {
public:
    // Empty on success, otherwise the reason it failed.
    static QString write(const QString& path, const QByteArray& bytes);
};
