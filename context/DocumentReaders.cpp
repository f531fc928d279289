/*
 * Loads the document reader plugin from ../lib/zazizeru beside the executable on first use and
 * forwards PDF and DOCX reads to it. Either the reader or the error text is cached for the life of
 * the process. A failed load is therefore never retried, and every later call returns the same
 * failure.
 */
#include "context/DocumentReaders.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <mutex>

namespace {

struct LoadedModule {
    const DocumentReaders* readers = nullptr;
    QString error;
};

// Loaded once for the life of the process, whichever thread asks first.
const LoadedModule& module() {
    static LoadedModule loaded;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for a single load instead of racing on loaded.
    std::call_once(once, [] {
        QPluginLoader loader(DocumentReaders::moduleDirectory() +
                             QStringLiteral("/libzaz_documentreaders.so"));
        QObject* instance = loader.instance();
        loaded.readers = qobject_cast<DocumentReaders*>(instance);
        // Tells a plugin that loaded but is not a DocumentReaders apart from one that failed to
        // load.
        if (!loaded.readers)
            loaded.error = instance ? QStringLiteral("the document reader module is not the expected one")
                                    : QStringLiteral("the document reader module could not be loaded: ") +
                                          loader.errorString();
    });
    return loaded;
}

} // namespace

QString DocumentReaders::moduleDirectory() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/zazizeru"));
}

ResumeReadResult DocumentReaders::pdf(const QString& path, const QByteArray& bytes, ResumeTextSink& sink) {
    const LoadedModule& loaded = module();
    return loaded.readers ? loaded.readers->readPdf(path, bytes, sink)
                          : ResumeReadResult::failure(loaded.error);
}

ResumeReadResult DocumentReaders::docx(const QString& path, const QByteArray& bytes, ResumeTextSink& sink) {
    const LoadedModule& loaded = module();
    return loaded.readers ? loaded.readers->readDocx(path, bytes, sink)
                          : ResumeReadResult::failure(loaded.error);
}
