#pragma once

#include "backend/CancelToken.h"
#include "context/ResumeReadResult.h"

#include <QString>
#include <QStringView>

// Where a reader puts the text it finds. It keeps at most `maxLength` UTF-16 units (cut between
// two characters) and notices a cancel, and the reader stops as soon as `shouldStop` says so:
// a huge or hostile document costs no more than the text that is kept.
class ResumeTextSink {
public:
    ResumeTextSink(qsizetype maxLength, CancelToken cancel);

    // Appends what still fits; false once the text is full or the read was cancelled.
    bool append(QStringView text);
    bool append(QChar c) { return append(QStringView(&c, 1)); }

    bool isFull() const { return m_full; }
    bool isCancelled() const { return m_cancel.isCancelled(); }
    bool shouldStop() const { return m_full || isCancelled(); }
    const QString& text() const { return m_text; }

    // The read's outcome: the kept text (marked truncated when the document held more), or
    // Cancelled.
    ResumeReadResult finish();

private:
    qsizetype m_maxLength;
    CancelToken m_cancel;
    QString m_text;
    bool m_full = false;
};
