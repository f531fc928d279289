#pragma once

#include "context/ResumeTextSink.h"

#include <QByteArray>
#include <QString>
#include <QtPlugin>

// The readers that need large libraries, Poppler for PDF and libzip for DOCX. They live in a
// module of their own (context/documents/), which the program loads the first time it reads such
// a file: most runs never import a resume, and those libraries would otherwise weigh on every
// start.
class DocumentReaders {
public:
    virtual ~DocumentReaders() = default;
    virtual ResumeReadResult readPdf(const QString& path, const QByteArray& bytes,
                                     ResumeTextSink& sink) const = 0;
    virtual ResumeReadResult readDocx(const QString& path, const QByteArray& bytes,
                                      ResumeTextSink& sink) const = 0;

    // Reads a PDF or DOCX through the module, loading it on first use; a failure saying so when
    // the module cannot be loaded. Safe on any thread.
    static ResumeReadResult pdf(const QString& path, const QByteArray& bytes, ResumeTextSink& sink);
    static ResumeReadResult docx(const QString& path, const QByteArray& bytes, ResumeTextSink& sink);

    // Where the module is looked for: lib/zazizeru beside the program's bin/ folder (the build
    // tree and every installation have that shape).
    static QString moduleDirectory();
};

#define ZazizeRU_DocumentReaders_iid "ZazizeRU.DocumentReaders/1.0"
Q_DECLARE_INTERFACE(DocumentReaders, ZazizeRU_DocumentReaders_iid)
