#pragma once

// Small resume files of every format, written by the tests themselves.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <QTest>
#include <zip.h>

namespace fixtures {

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// A PDF with one page per entry; an empty entry makes a page with a drawing and no text.
inline bool writePdf(const QString& path, const QStringList& pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int index = 0; index < pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        if (pages.at(index).isEmpty()) {
            painter.fillRect(QRect(40, 40, 200, 120), Qt::darkBlue);
            painter.drawEllipse(QRect(60, 200, 100, 100));
        } else {
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
            painter.drawText(QPoint(50, 80), pages.at(index));
        }
    }
    return painter.end();
}

// A PDF file of these objects, numbered from 1 in order, with its cross-reference table; the
// trailer names object 1 as the catalog and adds `trailerEntries`.
inline QByteArray pdfOf(const QList<QByteArray>& objects, const QByteArray& trailerEntries = QByteArray()) {
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int index = 0; index < objects.size(); ++index) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(index + 1) + " 0 obj\n" + objects.at(index) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerEntries +
           " >>\n";
    pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A structurally sound PDF whose Standard security handler wants a password we do not have.
inline QByteArray passwordProtectedPdf() {
    return pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
         "<< /Length 0 >>\nstream\n\nendstream",
         "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <" + QByteArray(64, 'b') +
             "> >>"},
        "/Encrypt 5 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]");
}

// A PDF of `pageCount` pages that all draw one shared content stream: `text` in Helvetica, or
// nothing when it is empty. A document of any length in little space, written byte by byte.
inline QByteArray manyPagePdf(int pageCount, const QByteArray& text) {
    const QByteArray content = text.isEmpty() ? QByteArray() : "BT /F1 12 Tf 50 700 Td (" + text + ") Tj ET";
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        QByteArray(), // the page tree, once the kids are known
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray kids;
    kids.reserve(qsizetype(pageCount) * 10);
    for (int page = 0; page < pageCount; ++page) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    }
    objects[1] = "<< /Type /Pages /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Count " +
                 QByteArray::number(pageCount) + " /Kids [" + kids + "] >>";

    return pdfOf(objects);
}

// A zip package with the given parts, as a word processor writes a DOCX.
inline bool writeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& parts) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, content] : parts) {
        // libzip reads the buffer when the archive is closed, so it gets its own copy.
        void* copy = malloc(size_t(content.size()));
        memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline QByteArray documentXml(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

inline bool writeDocx(const QString& path, const QByteArray& body) {
    const QByteArray contentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></"
        "Types>";
    return writeZip(path, {{"[Content_Types].xml", contentTypes}, {"word/document.xml", documentXml(body)}});
}

// One "/answer" stream that sends the fragments and ends normally.
inline QByteArray sseLine(const QString& fragment) {
    const QByteArray array = QJsonDocument(QJsonArray{fragment}).toJson(QJsonDocument::Compact);
    return "data: " + array.mid(1, array.size() - 2) + "\n\n";
}

} // namespace fixtures
