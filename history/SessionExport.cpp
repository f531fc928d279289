/*
 * Turns a session into export bytes and the texts for the save dialog. prepare picks the exporter
 * by format and names the file after the session. It encodes Markdown and plain text as UTF-8, or
 * takes the PDF bytes as they come. save later writes those bytes unchanged and logs the outcome.
 */
#include "history/SessionExport.h"

#include "history/HistoryLog.h"
#include "history/MarkdownExporter.h"
#include "history/PdfExporter.h"
#include "history/PlainTextExporter.h"
#include "history/WholeFile.h"

#include <QCoreApplication>

namespace {

// tr() for the save dialog's texts, under the translation context "SessionExport".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(SessionExport)
};

} // namespace

std::optional<SessionExport> SessionExport::prepare(const InterviewSession& session, Format format) {
    SessionExport result;
    result.m_format = format;
    const QString name = session.displayName();
    switch (format) {
    case Format::Markdown:
        result.m_bytes = MarkdownExporter::document(session).toUtf8();
        // The suggested name is the display name with the extension added, e.g. "Mock interview"
        // becomes "Mock interview.md".
        result.m_suggestedFileName = name + QStringLiteral(".md");
        break;
    case Format::PlainText:
        result.m_bytes = PlainTextExporter::document(session).toUtf8();
        result.m_suggestedFileName = name + QStringLiteral(".txt");
        break;
    case Format::Pdf: {
        std::optional<QByteArray> pdf = PdfExporter::document(session);
        if (!pdf) {
            qCWarning(lcHistory).noquote() << QStringLiteral("❌ Failed to create PDF document");
            // This is the only branch that returns nothing; the log line is the only record of the
            // failure.
            return std::nullopt;
        }
        result.m_bytes = std::move(*pdf);
        result.m_suggestedFileName = name + QStringLiteral(".pdf");
        break;
    }
    }
    return result;
}

QString SessionExport::dialogTitle() const {
    switch (m_format) {
    case Format::Markdown:
        return Texts::tr("Export session as Markdown");
    case Format::PlainText:
        return Texts::tr("Export session as Plain Text");
    case Format::Pdf:
        return Texts::tr("Export session as PDF");
    }
    // Reached only for a value outside the three enumerators, and gives an empty title.
    return {};
}

QStringList SessionExport::nameFilters() const {
    if (m_format == Format::Pdf)
        return {Texts::tr("PDF documents (*.pdf)")};
    // Markdown and plain text share one filter list, so either can be saved as .md, .txt or .text.
    return {Texts::tr("Text files (*.md *.txt *.text)"), Texts::tr("All files (*)")};
}

bool SessionExport::save(const QString& path) const {
    // WholeFile::write returns a non-empty message on failure and an empty one on success.
    const QString error = WholeFile::write(path, m_bytes);
    if (!error.isEmpty()) {
        // PDF failures are logged without the message; the other formats include it.
        qCWarning(lcHistory).noquote()
            << (m_format == Format::Pdf ? QStringLiteral("❌ PDF export failed")
                                        : QStringLiteral("❌ Export failed: ") + error);
        return false;
    }
    qCInfo(lcHistory).noquote() << QStringLiteral("✅ Session exported to: ") + path;
    return true;
}
