/*
 * Serves canned HTTP replies on loopback. Each socket gets a Connection buffer. onReadyRead
 * gathers bytes until the header and the Content-Length body are complete, then records the
 * request, emits requestReceived and hands it to answer(), which takes the next scripted reply for
 * its path. Only the first request on a connection is answered, and every reply header says
 * Connection: close. Streams go out piece by piece through sendNextPiece, with waits on
 * single-shot timers that proceed() can cut short.
 */
#include "tests/support/ScriptedHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace zaz::test {

namespace {

// Any code not listed gets the generic phrase "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

ScriptedReply ScriptedReply::json(int status, const QByteArray& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body) {
    // Keeps json()'s status and body and changes only the content type.
    ScriptedReply reply = json(status, body);
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

ScriptedReply ScriptedReply::stream(const QList<StreamPiece>& pieces, int status) {
    ScriptedReply reply;
    reply.action = Action::Stream;
    reply.status = status;
    reply.contentType = "text/event-stream";
    reply.pieces = pieces;
    return reply;
}

ScriptedReply ScriptedReply::stall() {
    ScriptedReply reply;
    reply.action = Action::Stall;
    return reply;
}

ScriptedReply ScriptedReply::close() {
    ScriptedReply reply;
    reply.action = Action::Close;
    return reply;
}

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // The sockets are detached first so that their disconnected handlers, which edit
    // m_connections, do not run while the server is torn down.
    for (QTcpSocket* socket : m_connections.keys()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool ScriptedHttpServer::listen() {
    // Port 0 lets the system pick a free port; port() reports it after a successful listen.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 ScriptedHttpServer::port() const {
    return m_server.serverPort();
}

void ScriptedHttpServer::script(const QString& path, const ScriptedReply& reply) {
    m_script[path].append(reply);
}

QList<RecordedRequest> ScriptedHttpServer::requests(const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void ScriptedHttpServer::proceed() {
    // Restarting an active timer with 0 makes it fire on the next event loop pass. Timers that
    // were already deleted are null through QPointer.
    for (const QPointer<QTimer>& timer : std::as_const(m_waits)) {
        if (timer && timer->isActive())
            timer->start(0);
    }
}

// If A then B are scripted, requests get A, B, B, B…: the last reply is never removed. An
// unscripted path gets a JSON 404.
ScriptedReply ScriptedHttpServer::nextReply(const QString& path) {
    auto it = m_script.find(path);
    if (it == m_script.end() || it->isEmpty())
        return ScriptedReply::json(404, R"({"detail":"Not Found"})");
    if (it->size() > 1)
        return it->takeFirst();
    return it->first();
}

void ScriptedHttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Bytes arriving after the answer are still buffered but never parsed, so a second request on
    // one connection gets no reply.
    it->buffer.append(socket->readAll());
    if (it->answered)
        return;

    const qsizetype headerEnd = it->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting on '\n' and trimming each line also removes the '\r'.
    const QList<QByteArray> lines = it->buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype questionMark = target.indexOf('?');
    request.path = QString::fromUtf8(questionMark < 0 ? target : target.left(questionMark));
    request.query = questionMark < 0 ? QByteArray() : target.mid(questionMark + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Names are lower-cased, and a repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // The body length comes only from Content-Length; without it the body counts as empty.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With headers ending at offset 100 and a length of 10, the whole request needs 114 bytes.
    if (it->buffer.size() < headerEnd + 4 + length)
        return;
    request.body = it->buffer.mid(headerEnd + 4, length);
    it->answered = true;

    m_requests.append(request);
    emit requestReceived(request);
    answer(socket, request);
}

void ScriptedHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request) {
    const ScriptedReply reply = nextReply(request.path);
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Connection: close\r\n";

    // Stall returns before writing anything, so the header built above is dropped; Close also
    // writes nothing.
    switch (reply.action) {
    case ScriptedReply::Action::Stall:
        return;
    case ScriptedReply::Action::Close:
        socket->disconnectFromHost();
        return;
    case ScriptedReply::Action::Respond:
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        socket->write(head + reply.body);
        socket->disconnectFromHost();
        return;
    case ScriptedReply::Action::Stream:
        // Each piece is then sent as one chunk by sendNextPiece.
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        sendNextPiece(socket, reply.pieces, reply.dropAfterPieces);
        return;
    }
}

// The socket is a QPointer because it may be deleted during a wait. `remaining` is taken by value,
// so each step owns its own tail.
void ScriptedHttpServer::sendNextPiece(QPointer<QTcpSocket> socket, QList<StreamPiece> remaining, bool drop) {
    if (!socket)
        return;
    if (remaining.isEmpty()) {
        // The zero-length chunk ends the body. With `drop`, the connection closes without it and
        // the client sees a cut-off stream.
        if (!drop)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const StreamPiece piece = remaining.takeFirst();
    const auto send = [this, socket, piece, remaining, drop]() {
        if (!socket)
            return;
        // An empty piece is not written, because a zero-length chunk would end the body, but it
        // still counts in m_piecesSent. A 26-byte piece goes out as "1a\r\n", the bytes, then
        // "\r\n".
        if (!piece.bytes.isEmpty())
            socket->write(QByteArray::number(piece.bytes.size(), 16) + "\r\n" + piece.bytes + "\r\n");
        socket->flush();
        ++m_piecesSent;
        sendNextPiece(socket, remaining, drop);
    };
    if (piece.delayMs <= 0) {
        send();
        return;
    }
    // The timer deletes itself after firing, and m_waits keeps a QPointer to it for proceed().
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, send]() {
        timer->deleteLater();
        send();
    });
    m_waits.append(timer);
    timer->start(piece.delayMs);
}

} // namespace zaz::test
