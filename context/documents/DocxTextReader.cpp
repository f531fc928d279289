#include "context/documents/DocxTextReader.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

namespace {

// Even a long resume's document part is a few megabytes; anything far beyond is a zip bomb.
constexpr zip_uint64_t kMaxDocumentPartBytes = 64ull * 1024 * 1024;
const char* const kDocumentPart = "word/document.xml";

struct ZipSourceCloser {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Turns the tokens of word/document.xml into text as they arrive.
class DocumentText {
public:
    explicit DocumentText(ResumeTextSink& sink)
        : m_sink(sink) {}

    static inline const QString kMalformed = QStringLiteral("word/document.xml is not well-formed: ");

    // Takes the next piece of the part; false when the XML is broken or nested too deep.
    bool feed(const QByteArray& piece) {
        m_reader.addData(piece);
        return drain();
    }

    // After the last piece: false when the document is incomplete.
    bool finish() {
        if (!m_error.isEmpty())
            return false;
        if (m_ended || m_sink.shouldStop())
            return true;
        // Without more data, a premature end is now a real one.
        m_error =
            kMalformed + (m_reader.hasError() ? m_reader.errorString() : QStringLiteral("the part is empty"));
        return false;
    }

    // Why a feed or the finish failed, as a sentence.
    QString error() const { return m_error; }

private:
    bool drain() {
        static const QString wordNamespace =
            QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
        static const QString compatibilityNamespace =
            QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");

        while (!m_ended && !m_sink.shouldStop()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid) {
                if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return true; // wants the next piece
                m_error = kMalformed + m_reader.errorString();
                return false;
            }
            if (token == QXmlStreamReader::EndDocument) {
                m_ended = true;
                return true;
            }
            if (token == QXmlStreamReader::StartElement) {
                if (m_open.size() >= DocxTextReader::kMaxNesting) {
                    m_error = QStringLiteral("word/document.xml nests elements more than %1 levels deep")
                                  .arg(DocxTextReader::kMaxNesting);
                    return false;
                }
                // Alternate content repeats the same text for older readers: keep only the first
                // choice. Its content still counts towards the nesting.
                if (m_reader.namespaceUri() == compatibilityNamespace &&
                    m_reader.name() == QLatin1String("Fallback")) {
                    ++m_skipping;
                } else if (m_skipping > 0) {
                    ++m_skipping;
                }
                const bool word = m_skipping == 0 && m_reader.namespaceUri() == wordNamespace;
                const QString name = word ? m_reader.name().toString() : QString();
                const bool inRun = !m_open.isEmpty() && m_open.last() == QLatin1String("r");
                if (word && inRun) {
                    if (name == QLatin1String("tab"))
                        m_sink.append(QLatin1Char('\t'));
                    else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                        m_sink.append(QLatin1Char('\n'));
                    else if (name == QLatin1String("noBreakHyphen"))
                        m_sink.append(QLatin1Char('-'));
                }
                m_open.append(name);
            } else if (token == QXmlStreamReader::EndElement) {
                const QString name = m_open.isEmpty() ? QString() : m_open.takeLast();
                if (m_skipping > 0)
                    --m_skipping;
                else if (name == QLatin1String("p"))
                    m_sink.append(QLatin1Char('\n'));
            } else if (token == QXmlStreamReader::Characters) {
                // Only w:t holds document text; w:delText and w:instrText are deleted text and
                // field codes.
                if (m_skipping == 0 && !m_open.isEmpty() && m_open.last() == QLatin1String("t"))
                    m_sink.append(m_reader.text());
            }
        }
        return true;
    }

    ResumeTextSink& m_sink;
    QXmlStreamReader m_reader;
    QStringList m_open; // local names of the open elements, innermost last; empty when not Word's
    int m_skipping = 0; // depth inside an alternate-content fallback
    bool m_ended = false;
    QString m_error;
};

} // namespace

ResumeReadResult DocxTextReader::read(const QString&, const QByteArray& bytes, ResumeTextSink& sink) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceCloser> source(
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error));
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(
        source ? zip_open_from_source(source.get(), ZIP_RDONLY, &error) : nullptr);
    if (!archive) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return ResumeReadResult::failure(QStringLiteral("not a DOCX package: ") + reason);
    }
    zip_error_fini(&error);
    // The archive owns the source now.
    (void)source.release();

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

    DocumentText document(sink);
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    zip_uint64_t inflated = 0;
    while (!sink.shouldStop()) {
        const zip_int64_t count = zip_fread(file.get(), piece.data(), zip_uint64_t(piece.size()));
        if (count < 0)
            return ResumeReadResult::failure(QStringLiteral("word/document.xml cannot be read: ") +
                                             QString::fromUtf8(zip_file_strerror(file.get())));
        if (count == 0)
            break;
        // The stored size may lie; the limit holds for what is actually inflated.
        inflated += zip_uint64_t(count);
        if (inflated > kMaxDocumentPartBytes)
            return ResumeReadResult::failure(QStringLiteral("word/document.xml is too large"));
        if (!document.feed(piece.first(count)))
            return ResumeReadResult::failure(document.error());
    }
    if (!document.finish())
        return ResumeReadResult::failure(document.error());
    return sink.finish();
}
