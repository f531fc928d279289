/*
 * Routes a resume file to the reader for its extension and runs the read as a coroutine. read
 * rejects unknown extensions before touching the file. readChecked then either hands the file to
 * readOffThread, which opens, size-checks and parses it on a new thread, or, for "doc", checks the
 * file and passes its path to the external converter. The options and the cancel token travel with
 * each read, and the extension is stamped onto whatever result comes back.
 */
#include "context/ResumeTextReader.h"

#include "context/ContextLog.h"
#include "context/DocTextReader.h"
#include "context/DocumentReaders.h"
#include "context/PlainTextReader.h"
#include "context/ResumeFile.h"
#include "context/RtfTextReader.h"
#include "text/GraphemeText.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <memory>
#include <utility>

namespace {

// tr() for the file dialog's filters, under the translation context "ResumeTextReader".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ResumeTextReader)
};

using Reader = ResumeReadResult (*)(const QString&, const QByteArray&, ResumeTextSink&);

// Opens and reads the file, then runs the reader on it, all on a thread of its own, and resumes
// the caller on its thread once that is done. The result travels through a future, which
// reports completion even when the reader is done before anyone waits for it.
QCoro::Task<ResumeReadResult> readOffThread(Reader reader, QString path, ResumeTextReader::Options options,
                                            CancelToken cancel) {
    // The promise sits in a shared pointer so the worker lambda can hold it by copy while the
    // future stays here.
    auto promise = std::make_shared<QPromise<ResumeReadResult>>();
    QFuture<ResumeReadResult> future = promise->future();
    QThread* thread = QThread::create([reader, path, options, cancel, promise] {
        promise->start();
        QByteArray bytes;
        // The bytes are read on the worker too, so even a file up to maxFileBytes never blocks the
        // caller. The reader runs only when the open and size checks passed.
        ResumeReadResult result = ResumeFile::read(path, options.maxFileBytes, &bytes);
        if (result.ok()) {
            ResumeTextSink sink(options.maxTextLength, cancel);
            result = reader(path, bytes, sink);
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
    // The thread object deletes itself once its run ends, so nothing here keeps or joins it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    const ResumeReadResult result = co_await future;
    co_return result;
}

Reader readerFor(const QString& extension) {
    if (extension == QLatin1String("pdf"))
        return &DocumentReaders::pdf;
    if (extension == QLatin1String("docx"))
        return &DocumentReaders::docx;
    if (extension == QLatin1String("rtf"))
        return &RtfTextReader::read;
    // The only other supported extension, "txt", falls to the plain-text reader. "doc" never
    // reaches this point, because readChecked sends it to the converter.
    return &PlainTextReader::read;
}

QCoro::Task<ResumeReadResult> readChecked(QString extension, QString path, ResumeTextReader::Options options,
                                          CancelToken cancel) {
    if (extension != QLatin1String("doc")) {
        QCoro::Task<ResumeReadResult> reading = readOffThread(readerFor(extension), path, options, cancel);
        const ResumeReadResult result = co_await std::move(reading);
        co_return result;
    }
    // The converter opens the file by its name, once it has passed the same checks.
    const ResumeReadResult checked = ResumeFile::check(path, options.maxFileBytes);
    if (!checked.ok())
        co_return checked;
    QCoro::Task<ResumeReadResult> converting =
        DocTextReader::read(path, options.docConverter, options.docTimeout, options.maxTextLength, cancel);
    const ResumeReadResult result = co_await std::move(converting);
    co_return result;
}

} // namespace

QString ResumeTextReader::extensionOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

bool ResumeTextReader::isSupportedExtension(const QString& extension) {
    static const QStringList supported{QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("docx"),
                                       QStringLiteral("doc"), QStringLiteral("rtf")};
    return supported.contains(extension);
}

QStringList ResumeTextReader::dialogNameFilters() {
    return {Texts::tr("Resumes (*.pdf *.docx *.doc *.rtf *.txt)"), Texts::tr("PDF documents (*.pdf)"),
            Texts::tr("Word documents (*.docx *.doc)"), Texts::tr("Rich text (*.rtf)"),
            Texts::tr("Plain text (*.txt)")};
}

QCoro::Task<ResumeReadResult> ResumeTextReader::read(QString path, Options options, CancelToken cancel) {
    const QString extension = extensionOf(path);
    ResumeReadResult result;
    // An unsupported extension fails with Unsupported without opening the file; for example,
    // "resume.pages" gives the extension "pages".
    if (!isSupportedExtension(extension)) {
        result = ResumeReadResult::failure(QStringLiteral("no reader for \"%1\" files").arg(extension),
                                           ResumeReadResult::Status::Unsupported);
    } else {
        QCoro::Task<ResumeReadResult> reading = readChecked(extension, path, options, cancel);
        result = co_await std::move(reading);
    }
    // The extension is set after the read, so every outcome, failures and cancels included,
    // carries the extension the file was routed by.
    result.extension = extension;
    if (result.truncated)
        qCInfo(lcContext).noquote() << QStringLiteral(
                                           "📝 Resume text kept up to %1 characters; the rest is not read")
                                           .arg(graphemetext::count(result.text));
    co_return result;
}
