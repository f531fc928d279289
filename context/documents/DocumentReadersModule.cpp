/*
 * Exposes the PDF and DOCX readers as a Qt plugin behind the DocumentReaders interface. Each call
 * passes the path, bytes and sink unchanged to the matching static reader and returns that
 * reader's result.
 */
#include "context/DocumentReaders.h"
#include "context/documents/DocxTextReader.h"
#include "context/documents/PdfTextReader.h"

#include <QObject>

// The module's entry point: the PDF and DOCX readers behind the DocumentReaders interface.
class DocumentReadersModule : public QObject, public DocumentReaders {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZazizeRU_DocumentReaders_iid)
    Q_INTERFACES(DocumentReaders)

public:
    ResumeReadResult readPdf(const QString& path, const QByteArray& bytes,
                             ResumeTextSink& sink) const override {
        return PdfTextReader::read(path, bytes, sink);
    }
    ResumeReadResult readDocx(const QString& path, const QByteArray& bytes,
                              ResumeTextSink& sink) const override {
        return DocxTextReader::read(path, bytes, sink);
    }
};

#include "DocumentReadersModule.moc"
