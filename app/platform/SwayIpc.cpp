/*
 * Sends and receives sway IPC messages over a local socket. send() frames a payload and queues it,
 * and flushPending writes the queue once the socket is connected, either right away or on
 * connected(). readMessages gathers incoming bytes, cuts out every complete message and emits
 * received() for each; socket errors and malformed data emit failed().
 */
#include "app/platform/SwayIpc.h"

#include <cstring>

namespace platform {

namespace {
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Header of 14 bytes: the 6 magic bytes, then the payload length and type.
constexpr qsizetype kHeaderSize = sizeof(kMagic) + 2 * sizeof(quint32);
// Sway's replies are small; this only bounds what a broken peer could make us buffer.
constexpr quint32 kMaxPayload = 16 * 1024 * 1024;
} // namespace

SwayIpc::SwayIpc(QObject* parent)
    : QObject(parent) {
    connect(&m_socket, &QLocalSocket::connected, this, &SwayIpc::flushPending);
    connect(&m_socket, &QLocalSocket::readyRead, this, &SwayIpc::readMessages);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
        emit failed(
            QStringLiteral("sway's IPC socket %1: %2").arg(m_socket.serverName(), m_socket.errorString()));
    });
}

void SwayIpc::open(const QString& socketPath) {
    m_socket.connectToServer(socketPath);
}

void SwayIpc::send(Type type, const QByteArray& payload) {
    QByteArray message(kMagic, sizeof(kMagic));
    // The two numbers are copied as raw memory, which gives the native byte order the protocol
    // uses.
    const quint32 header[] = {quint32(payload.size()), quint32(type)};
    message.append(reinterpret_cast<const char*>(header), sizeof(header));
    message.append(payload);
    m_pending.append(message);
    flushPending();
}

void SwayIpc::flushPending() {
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return;
    for (const QByteArray& message : std::as_const(m_pending))
        m_socket.write(message);
    m_pending.clear();
    m_socket.flush();
}

void SwayIpc::readMessages() {
    m_buffer.append(m_socket.readAll());
    // Several messages may arrive in one read and the last may be partial; for a payload length of
    // 20, the loop waits for 34 bytes before cutting the message out.
    while (m_buffer.size() >= kHeaderSize) {
        quint32 header[2];
        std::memcpy(header, m_buffer.constData() + sizeof(kMagic), sizeof(header));
        // A wrong magic or an oversized length leaves no way to find the next message, so the
        // connection is dropped.
        if (!m_buffer.startsWith(QByteArray(kMagic, sizeof(kMagic))) || header[0] > kMaxPayload) {
            m_socket.abort();
            m_buffer.clear();
            emit failed(QStringLiteral("sway sent a message that is not sway IPC"));
            return;
        }
        if (m_buffer.size() < kHeaderSize + qsizetype(header[0]))
            return;
        // A payload that is not JSON arrives as a null document.
        const QJsonDocument payload = QJsonDocument::fromJson(m_buffer.mid(kHeaderSize, header[0]));
        m_buffer.remove(0, kHeaderSize + header[0]);
        emit received(header[1], payload);
    }
}

} // namespace platform
