#pragma once

#include <QByteArray>
#include <QList>

// Cuts a byte stream into lines as the bytes arrive. A line ends at LF, CR or CRLF; the break is
// not part of the line. A CRLF split across two reads still counts as one break.
class LineSplitter {
public:
    // Returns the lines completed by `bytes`.
    QList<QByteArray> feed(const QByteArray& bytes);
    // The last line when the stream ended without a break, if any.
    QList<QByteArray> finish();

private:
    QByteArray m_pending;
    bool m_afterCr = false;
};
