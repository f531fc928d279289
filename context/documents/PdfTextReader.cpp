#include "context/documents/PdfTextReader.h"

#include <QRectF>
#include <memory>
#include <mutex>
#include <poppler-qt6.h>

namespace {

void silencePopplerOnce() {
    // Poppler reports every oddity of a damaged file on its own channel; the reader's result
    // already says whether the file could be used, so those messages would only be noise.
    static std::once_flag once;
    std::call_once(
        once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

// Typeset text often comes back with the ligature glyphs ("ﬀ", "ﬁ", "ﬂ"...) as single
// characters; spelled out, "Staff" and "Office" read and search as the words they are.
QString expandLigatures(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06)
            out += QString(c).normalized(QString::NormalizationForm_KC);
        else
            out += c;
    }
    return out;
}

} // namespace

ResumeReadResult PdfTextReader::read(const QString&, const QByteArray& bytes, ResumeTextSink& sink) {
    silencePopplerOnce();
    // The document reads from `bytes`, which outlives it.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        return ResumeReadResult::failure(QStringLiteral("not a readable PDF document"));
    if (document->isLocked())
        return ResumeReadResult::failure(QStringLiteral("the PDF is protected by a password"));

    QStringList pages;
    const int count = document->numPages();
    for (int index = 0; index < count && !sink.shouldStop(); ++index) {
        const std::unique_ptr<Poppler::Page> page = document->page(index);
        const QString pageText = page ? expandLigatures(page->text(QRectF())) : QString();
        const qsizetype start = sink.text().size();
        sink.append(pageText);
        pages.append(sink.text().mid(start)); // what was kept of it
        sink.append(QLatin1Char('\n'));
    }

    ResumeReadResult result = sink.finish();
    // Pages past the kept text are not read.
    if (result.ok())
        result.pages = pages;
    return result;
}
