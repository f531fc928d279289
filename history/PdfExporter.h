#pragma once

#include "history/InterviewSession.h"

#include <QByteArray>
#include <QSizeF>
#include <memory>
#include <optional>

class QTextDocument;

// One session as a PDF: US Letter pages with 50-point margins, the styled text flowing from page
// to page. The whole file is made in memory.
class PdfExporter {
public:
    static constexpr qreal kPageWidth = 612;
    static constexpr qreal kPageHeight = 792;
    static constexpr qreal kMargin = 50;

    // The session's text with the fonts and colours of the export.
    static std::unique_ptr<QTextDocument> styledText(const InterviewSession& session);

    // The text typeset onto as many pages as it needs; an empty text gives a file without pages.
    // Nothing when the PDF could not be made.
    static std::optional<QByteArray> render(const QTextDocument& text);

    static std::optional<QByteArray> document(const InterviewSession& session);
};
