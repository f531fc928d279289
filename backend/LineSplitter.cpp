#include "backend/LineSplitter.h"

QList<QByteArray> LineSplitter::feed(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\n' && m_afterCr) {
            // The LF of a CRLF whose CR already ended the line.
            m_afterCr = false;
            start = i + 1;
            continue;
        }
        m_afterCr = c == '\r';
        if (c != '\n' && c != '\r')
            continue;
        m_pending.append(bytes.constData() + start, i - start);
        lines.append(m_pending);
        m_pending.clear();
        start = i + 1;
    }
    m_pending.append(bytes.constData() + start, bytes.size() - start);
    return lines;
}

QList<QByteArray> LineSplitter::finish() {
    QList<QByteArray> lines;
    if (!m_pending.isEmpty())
        lines.append(m_pending);
    m_pending.clear();
    m_afterCr = false;
    return lines;
}
