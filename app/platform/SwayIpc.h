#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QString>

namespace platform {

// One connection to sway's IPC socket. Every message, either way, is "i3-ipc", the payload's
// length and its type (32 bits each, native byte order) and a JSON payload; a reply has the type
// of its request, an event has the type's high bit set.
class SwayIpc : public QObject {
    Q_OBJECT
public:
    enum Type : quint32 { RunCommand = 0, Subscribe = 2, GetTree = 4, WindowEvent = 0x80000003 };

    explicit SwayIpc(QObject* parent = nullptr);

    // Connects to the socket sway names in SWAYSOCK; failed() says when that does not work.
    void open(const QString& socketPath);
    // Sent once the connection is up; messages before that wait in order.
    void send(Type type, const QByteArray& payload);

signals:
    void received(quint32 type, const QJsonDocument& payload);
    void failed(const QString& error);

private:
    void flushPending();
    void readMessages();

    QLocalSocket m_socket;
    QList<QByteArray> m_pending;
    QByteArray m_buffer;
};

} // namespace platform
