#include "context/ResumeTextReader.h"

#include "context/DocTextReader.h"
#include "context/DocumentReaders.h"
#include "context/PlainTextReader.h"
#include "context/RtfTextReader.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <memory>
#include <utility>

// Every awaited task below is a named value: GCC 12 may destroy temporaries of a co_await
// expression twice.

namespace {

// Runs a reader on a thread of its own and resumes the caller on its thread once it is done.
// The result travels through a future, which reports completion even when the reader is done
// before anyone waits for it.
QCoro::Task<ResumeReadResult> readOffThread(ResumeReadResult (*reader)(const QString&), QString path) {
    auto promise = std::make_shared<QPromise<ResumeReadResult>>();
    QFuture<ResumeReadResult> future = promise->future();
    QThread* thread = QThread::create([reader, path, promise] {
        promise->start();
        promise->addResult(reader(path));
        promise->finish();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    const ResumeReadResult result = co_await future;
    co_return result;
}

QCoro::Task<ResumeReadResult> readerFor(const QString& extension, const QString& path,
                                        const ResumeTextReader::Options& options) {
    if (extension == QLatin1String("doc"))
        return DocTextReader::read(path, options.docConverter, options.docTimeout);
    if (extension == QLatin1String("pdf"))
        return readOffThread(&DocumentReaders::pdf, path);
    if (extension == QLatin1String("docx"))
        return readOffThread(&DocumentReaders::docx, path);
    if (extension == QLatin1String("rtf"))
        return readOffThread(&RtfTextReader::read, path);
    return readOffThread(&PlainTextReader::read, path);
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

QCoro::Task<ResumeReadResult> ResumeTextReader::read(QString path, Options options) {
    const QString extension = extensionOf(path);
    ResumeReadResult result;
    if (!isSupportedExtension(extension)) {
        result = ResumeReadResult::failure(QStringLiteral("no reader for \"%1\" files").arg(extension),
                                           ResumeReadResult::Status::Unsupported);
    } else if (const QFileInfo info(path); info.isFile() && info.size() > options.maxFileBytes) {
        result = ResumeReadResult::failure(QStringLiteral("the file has %1 bytes, more than the limit of %2")
                                               .arg(info.size())
                                               .arg(options.maxFileBytes),
                                           ResumeReadResult::Status::TooLarge);
    } else {
        QCoro::Task<ResumeReadResult> reading = readerFor(extension, path, options);
        result = co_await std::move(reading);
    }
    result.extension = extension;
    co_return result;
}
