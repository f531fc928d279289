#include "context/documents/DocxTextReader.h"

#include <QFile>
#include <QStringView>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

namespace {

// Even a long resume's document part is a few megabytes; anything far beyond is a zip bomb.
constexpr zip_uint64_t kMaxDocumentPartBytes = 64ull * 1024 * 1024;
const char* const kDocumentPart = "word/document.xml";

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

ResumeReadResult DocxTextReader::read(const QString& path) {
    int openError = 0;
    const QByteArray encodedPath = QFile::encodeName(path);
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(
        zip_open(encodedPath.constData(), ZIP_RDONLY, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return ResumeReadResult::failure(QStringLiteral("not a DOCX package: ") + reason);
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), kDocumentPart, 0, &stat) != 0)
        return ResumeReadResult::failure(QStringLiteral("the package has no word/document.xml"));
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxDocumentPartBytes)
        return ResumeReadResult::failure(QStringLiteral("word/document.xml is too large"));

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive.get(), kDocumentPart, 0));
    if (!file)
        return ResumeReadResult::failure(QStringLiteral("word/document.xml cannot be opened: ") +
                                         QString::fromUtf8(zip_strerror(archive.get())));

    QByteArray xml;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer, sizeof buffer);
        if (count < 0)
            return ResumeReadResult::failure(QStringLiteral("word/document.xml cannot be read: ") +
                                             QString::fromUtf8(zip_file_strerror(file.get())));
        if (count == 0)
            break;
        // The stored size may lie; the limit holds for what is actually inflated.
        if (static_cast<zip_uint64_t>(xml.size()) + static_cast<zip_uint64_t>(count) > kMaxDocumentPartBytes)
            return ResumeReadResult::failure(QStringLiteral("word/document.xml is too large"));
        xml.append(buffer, static_cast<qsizetype>(count));
    }

    QString text;
    QString error;
    if (!textOfDocumentXml(xml, &text, &error))
        return ResumeReadResult::failure(QStringLiteral("word/document.xml is not well-formed: ") + error);
    return ResumeReadResult::success(text);
}

bool DocxTextReader::textOfDocumentXml(const QByteArray& xml, QString* text, QString* error) {
    static const QString wordNamespace =
        QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    static const QString compatibilityNamespace =
        QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");

    QXmlStreamReader reader(xml);
    QStringList open; // local names of the open word elements, innermost last
    QString out;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Alternate content repeats the same text for older readers; keep only the first choice.
            if (reader.namespaceUri() == compatibilityNamespace &&
                reader.name() == QLatin1String("Fallback")) {
                reader.skipCurrentElement();
                continue;
            }
            const bool word = reader.namespaceUri() == wordNamespace;
            const QString name = word ? reader.name().toString() : QString();
            const bool inRun = !open.isEmpty() && open.last() == QLatin1String("r");
            if (word && inRun) {
                if (name == QLatin1String("tab"))
                    out += QLatin1Char('\t');
                else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                    out += QLatin1Char('\n');
                else if (name == QLatin1String("noBreakHyphen"))
                    out += QLatin1Char('-');
            }
            open.append(name);
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = open.isEmpty() ? QString() : open.takeLast();
            if (name == QLatin1String("p"))
                out += QLatin1Char('\n');
        } else if (token == QXmlStreamReader::Characters) {
            // Only w:t holds document text; w:delText and w:instrText are deleted text and field codes.
            if (!open.isEmpty() && open.last() == QLatin1String("t"))
                out += reader.text();
        }
    }

    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        return false;
    }
    if (text)
        *text = out;
    return true;
}
