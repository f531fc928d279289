#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTest>

namespace zaz::test {

// What came back on a raw connection: the status (0 when nothing did) and the whole text.
struct RawReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One TCP connection to the service, for requests no well-behaved client sends: slow, partial,
// pipelined, or with bodies in forms the service refuses. `from` picks the client address
// (any 127.x.y.z is loopback).
class RawConnection {
public:
    explicit RawConnection(quint16 port, const QHostAddress& from = QHostAddress::LocalHost) {
        m_socket.bind(from);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }

    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    // False once the service has closed the connection.
    bool send(const QByteArray& bytes) {
        if (!isOpen())
            return false;
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(5000))
                return false;
        }
        return true;
    }

    // Reads one reply: its head, then a body of Content-Length bytes or chunks up to the last
    // one. A reply that never arrives whole leaves status 0. An interim reply (100 Continue)
    // comes back as it is.
    RawReply readReply(int timeoutMs = 15000) {
        const QDeadlineTimer deadline(timeoutMs);
        RawReply reply;
        int headEnd = -1;
        while ((headEnd = m_pending.indexOf("\r\n\r\n")) < 0) {
            if (!readMore(deadline))
                return reply;
        }
        reply.head = m_pending.left(headEnd + 4);
        m_pending.remove(0, headEnd + 4);
        const QList<QByteArray> statusLine = reply.head.left(reply.head.indexOf("\r\n")).split(' ');
        const int status = statusLine.value(1).toInt();
        if (status >= 100 && status < 200) {
            reply.status = status;
            return reply;
        }
        const QByteArray lowerHead = reply.head.toLower();
        if (lowerHead.contains("transfer-encoding: chunked")) {
            for (;;) {
                int lineEnd;
                while ((lineEnd = m_pending.indexOf("\r\n")) < 0) {
                    if (!readMore(deadline))
                        return reply;
                }
                const qsizetype size = m_pending.left(lineEnd).toLongLong(nullptr, 16);
                while (m_pending.size() < lineEnd + 2 + size + 2) {
                    if (!readMore(deadline))
                        return reply;
                }
                reply.body += m_pending.mid(lineEnd + 2, size);
                m_pending.remove(0, lineEnd + 2 + size + 2);
                if (size == 0)
                    break;
            }
        } else {
            const int at = lowerHead.indexOf("content-length:");
            const qsizetype length =
                at < 0
                    ? 0
                    : lowerHead.mid(at + 15, lowerHead.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            while (m_pending.size() < length) {
                if (!readMore(deadline))
                    return reply;
            }
            reply.body = m_pending.left(length);
            m_pending.remove(0, length);
        }
        reply.status = status;
        return reply;
    }

    // Waits until the service closes the connection; false when it is still open at the end.
    bool waitForClose(int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (isOpen() && !deadline.hasExpired()) {
            m_socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
            m_pending += m_socket.readAll();
        }
        return !isOpen();
    }

    QTcpSocket& socket() { return m_socket; }

private:
    bool readMore(const QDeadlineTimer& deadline) {
        if (deadline.hasExpired())
            return false;
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_pending += m_socket.readAll();
        return true;
    }

    QTcpSocket m_socket;
    QByteArray m_pending;
};

// A request head with the given extra header lines, each ending in CRLF.
inline QByteArray requestHead(const QByteArray& method, const QByteArray& path,
                              const QByteArray& headers = {}) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

} // namespace zaz::test
