#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

namespace zaz::test {

// One request as the server received it. Header names are lower-case.
struct RecordedRequest {
    QByteArray method;
    QString path;
    QByteArray query; // raw, still percent-encoded, without the "?"
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// A piece of a streamed body, sent after waiting `delayMs` since the previous piece.
struct StreamPiece {
    QByteArray bytes;
    int delayMs = 0;
};

// What the server does with one request.
struct ScriptedReply {
    enum class Action { Respond, Stream, Stall, Close };

    Action action = Action::Respond;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<StreamPiece> pieces;
    bool dropAfterPieces = false; // end a stream by dropping the connection, without its final chunk

    static ScriptedReply json(int status, const QByteArray& body);
    static ScriptedReply text(int status, const QByteArray& body);
    // A 200 chunked body sent piece by piece.
    static ScriptedReply stream(const QList<StreamPiece>& pieces, int status = 200);
    // Reads the request and never answers.
    static ScriptedReply stall();
    // Reads the request and drops the connection without a reply.
    static ScriptedReply close();
};

// A small HTTP/1.1 server on loopback that replays canned replies per path and records every
// request, for driving a client through replies a real server rarely gives.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    QString baseUrl() const;
    quint16 port() const;

    // Queues a reply for a path (without query). Replies are used in order; the last one repeats.
    void script(const QString& path, const ScriptedReply& reply);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString& path) const;
    int count(const QString& path) const { return int(requests(path).size()); }

    // Stream pieces written so far, over all streams.
    int piecesSent() const { return m_piecesSent; }
    // Cuts the wait before the next stream piece short.
    void proceed();

signals:
    void requestReceived(const zaz::test::RecordedRequest& request);

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void sendNextPiece(QPointer<QTcpSocket> socket, QList<StreamPiece> remaining, bool drop);
    ScriptedReply nextReply(const QString& path);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    QHash<QString, QList<ScriptedReply>> m_script;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTimer>> m_waits;
    int m_piecesSent = 0;
};

} // namespace zaz::test
