#pragma once

#include "history/InterviewSession.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// One export made ready in memory before the save dialog opens, and its writing once the user
// has chosen a file.
class SessionExport {
    Q_GADGET
public:
    enum class Format { Markdown, PlainText, Pdf };
    Q_ENUM(Format)

    // Nothing when the document cannot be made (only the PDF can fail); the failure is logged.
    static std::optional<SessionExport> prepare(const InterviewSession& session, Format format);

    Format format() const { return m_format; }
    const QByteArray& bytes() const { return m_bytes; }
    // What the save dialog offers: the name, its message and the file types.
    QString suggestedFileName() const { return m_suggestedFileName; }
    QString dialogTitle() const;
    QStringList nameFilters() const;

    // Writes the file (replacing it whole) and logs the outcome; true on success.
    bool save(const QString& path) const;

private:
    Format m_format = Format::Markdown;
    QByteArray m_bytes;
    QString m_suggestedFileName;
};
