/*
 * Turns a session into PDF bytes in two stages. styledText builds a QTextDocument laid out like
 * the Markdown export, with character formats for sizes, weights and greys. render lays out a
 * clone of that document on Letter pages and paints it page by page into an in-memory buffer.
 * document chains the two, and render gives nullopt when the buffer cannot open or the painter
 * fails to begin, add a page or end.
 */
#include "history/PdfExporter.h"

#include "history/SessionDates.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QColor kBlack(0, 0, 0);
// One-third and two-thirds intensity greys, for the header lines and the rules.
const QColor kDarkGrey = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
const QColor kLightGrey = QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3);

QTextCharFormat style(qreal points, bool bold, const QColor& colour) {
    // Each style starts from the platform's general system font, so the typeface depends on the
    // system.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setBold(bold);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

} // namespace

std::unique_ptr<QTextDocument> PdfExporter::styledText(const InterviewSession& session) {
    auto text = std::make_unique<QTextDocument>();
    text->setDocumentMargin(0);
    QTextCursor cursor(text.get());

    const QTextCharFormat title = style(24, true, kBlack);
    const QTextCharFormat header = style(12, false, kDarkGrey);
    const QTextCharFormat rule = style(10, false, kLightGrey);
    const QTextCharFormat question = style(14, true, kBlack);
    const QTextCharFormat answer = style(11, false, kBlack);
    // A rule is a row of 80 copies of one character, followed by a blank line.
    const QString ruleText = QString(80, QChar(0x2500)) + QStringLiteral("\n\n");

    cursor.insertText(session.displayName() + QStringLiteral("\n\n"), title);
    cursor.insertText(
        QStringLiteral("Date: ") + SessionDates::longDate(session.timestamp) + QStringLiteral("\n"), header);
    cursor.insertText(QStringLiteral("Questions: ") + QString::number(session.questionCount) +
                          QStringLiteral("\n"),
                      header);
    cursor.insertText(QStringLiteral("Modes Used: ") + session.modesUsed.join(QStringLiteral(", ")) +
                          QStringLiteral("\n\n"),
                      header);
    cursor.insertText(ruleText, rule);
    int number = 0;
    for (const QAPair& pair : session.conversationHistory) {
        ++number;
        cursor.insertText(QStringLiteral("Q%1: ").arg(number) + pair.question + QStringLiteral("\n\n"),
                          question);
        cursor.insertText(QStringLiteral("Answer:\n") + pair.answer + QStringLiteral("\n\n"), answer);
        cursor.insertText(ruleText, rule);
    }
    return text;
}

std::optional<QByteArray> PdfExporter::render(const QTextDocument& text) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;

    // The area left for text once the margin is taken from both sides of the page.
    const QSizeF textArea(kPageWidth - 2 * kMargin, kPageHeight - 2 * kMargin);
    {
        // The writer lives in its own block, so it is destroyed before the buffer is closed and
        // the bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
        // One device unit per point, so the page geometry and the font sizes are the same numbers.
        writer.setResolution(72);

        // An empty document skips layout and painting altogether.
        if (!text.isEmpty()) {
            // The clone gets the writer as its paint device and page size, while the caller's
            // const document stays untouched.
            std::unique_ptr<QTextDocument> laidOut(text.clone());
            laidOut->documentLayout()->setPaintDevice(&writer);
            laidOut->setDocumentMargin(0);
            // A page size makes the layout move a line that would cross a page end onto the next page.
            laidOut->setPageSize(textArea);
            // Counted after the page size is set, so it includes the lines pushed onto later
            // pages.
            const int pages = laidOut->pageCount();

            QPainter painter;
            if (!painter.begin(&writer))
                return std::nullopt;
            for (int page = 0; page < pages; ++page) {
                // A new page is started before every page except the first.
                if (page > 0 && !writer.newPage())
                    return std::nullopt;
                // Page n is a slice of one tall layout: with a 600-point text height, page 2
                // covers y from 1200 to 1800, and the translation moves that slice to the top
                // while the clip hides the pages around it.
                const QRectF area(QPointF(0, page * textArea.height()), textArea);
                painter.save();
                painter.translate(0, -area.top());
                painter.setClipRect(area);
                QAbstractTextDocumentLayout::PaintContext context;
                context.clip = area;
                // The default text colour is black; every inserted format also sets its own
                // foreground.
                context.palette.setColor(QPalette::Text, Qt::black);
                laidOut->documentLayout()->draw(&painter, context);
                painter.restore();
            }
            if (!painter.end())
                return std::nullopt;
        }
    }
    buffer.close();
    return bytes;
}

std::optional<QByteArray> PdfExporter::document(const InterviewSession& session) {
    const std::unique_ptr<QTextDocument> text = styledText(session);
    return render(*text);
}
