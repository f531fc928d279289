/*
 * Accepts loopback connections and buffers each socket's bytes until a whole request (headers plus
 * Content-Length body) has arrived, then records it and routes it by path. Simple routes get a
 * single reply and a close. A chat stream copies the current script for its socket and runs the
 * steps one by one, each after its optional delay, writing server-sent events as HTTP chunks.
 * m_streams and m_openStreams are shared by runStep and the disconnect handler: a socket still in
 * m_streams when it disconnects counts as abandoned. A running event loop is needed for
 * connections, reads and delayed steps.
 */
#include "tests/support/FakeModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>

namespace zaz::test {
namespace {

// Builds one server-sent event in the chat.completion.chunk shape, with the fragment as the
// delta's content and the blank line that ends an event.
QByteArray eventFor(const QString& fragment) {
    const QJsonObject delta{{QStringLiteral("content"), fragment}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    const QJsonObject event{{QStringLiteral("id"), QStringLiteral("chatcmpl-fake")},
                            {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                            {QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// Unknown statuses still go out with their number, only with a generic phrase.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// A body that is not a JSON object yields an empty object.
QJsonObject FakeModelServer::Recorded::json() const {
    return QJsonDocument::fromJson(body).object();
}

FakeModelServer::FakeModelServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeModelServer::onNewConnection);
}

FakeModelServer::~FakeModelServer() {
    // The sockets belong to m_server, which outlives the members their handlers touch.
    const auto sockets = m_buffers.keys();
    for (QTcpSocket* socket : sockets)
        socket->disconnect(this);
}

bool FakeModelServer::listen() {
    // Raised limits so a burst of simultaneous clients is queued rather than refused.
    m_server.setMaxPendingConnections(1000);
    m_server.setListenBacklogSize(1024);
    // Port 0 lets the system pick a free port; port() reads 0 until this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeModelServer::port() const {
    return m_server.serverPort();
}

QString FakeModelServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port());
}

// The transcription, the models reply and the open-stream count are left as they are.
void FakeModelServer::reset() {
    m_requests.clear();
    m_script.clear();
    m_errorStatus = 0;
    m_errorBody.clear();
    m_echoStatus = 0;
    m_echoMessage = nullptr;
    m_abandoned = 0;
}

// Replaces the whole script; every fragment gets the same delay.
void FakeModelServer::setFragments(const QStringList& fragments, int delayMs) {
    m_script.clear();
    for (const auto& text : fragments)
        m_script.append(fragment(text, delayMs));
}

void FakeModelServer::setErrorReply(int status, const QByteArray& body) {
    m_errorStatus = status;
    m_errorBody = body;
}

void FakeModelServer::setEchoReply(int status, std::function<QString(const Recorded&)> message) {
    m_echoStatus = status;
    m_echoMessage = std::move(message);
}

// An empty suffix matches every request.
QList<FakeModelServer::Recorded> FakeModelServer::requests(const QString& pathSuffix) const {
    QList<Recorded> out;
    for (const auto& request : m_requests) {
        if (request.path.endsWith(pathSuffix))
            out.append(request);
    }
    return out;
}

void FakeModelServer::onNewConnection() {
    // One newConnection signal can stand for several queued sockets, so all of them are drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        // Each event leaves at once, as a real streaming server flushes it.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Finished and failed streams are removed before their socket closes, so only streams
            // cut off by the client land here.
            if (m_streams.remove(socket) > 0) {
                --m_openStreams;
                ++m_abandoned;
                emit streamAbandoned();
            }
            // Deferred because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }
}

void FakeModelServer::onReadyRead(QTcpSocket* socket) {
    // Creates an empty buffer if the socket has none.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // An incomplete header block stays buffered for the next read.
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Recorded request;
    // Splitting on '\n' leaves a trailing '\r' on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = QString::fromLatin1(requestLine.value(0));
    request.path = QString::fromLatin1(requestLine.value(1));
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length reads as 0. With headerEnd 100 and length 20, at least 124 bytes
    // must be buffered before the request is handled.
    const int length = request.headers.value("content-length").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Any bytes past this body are discarded with the buffer.
    buffer.clear();
    m_requests.append(request);
    // Emitted before handle copies the script, so a directly connected slot can still choose what
    // this request receives.
    emit requestReceived(request.path);
    handle(socket, request);
}

void FakeModelServer::writeSimple(QTcpSocket* socket, int status, const QByteArray& contentType,
                                  const QByteArray& body) {
    // disconnectFromHost closes only after the pending bytes are written.
    socket->write(
        "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\nContent-Type: " + contentType +
        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void FakeModelServer::handle(QTcpSocket* socket, const Recorded& request) {
    // Matched before the method check, and the error reply applies here as well as to chat.
    if (request.path.endsWith(QLatin1String("/audio/transcriptions"))) {
        if (m_errorStatus)
            return writeSimple(socket, m_errorStatus, "application/json", m_errorBody);
        const QJsonObject reply{{QStringLiteral("text"), m_transcription}};
        return writeSimple(socket, 200, "application/json",
                           QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }
    if (request.method == QLatin1String("GET") && request.path.endsWith(QLatin1String("/models")))
        return writeSimple(socket, m_modelsStatus, "application/json", m_modelsBody);
    if (!request.path.endsWith(QLatin1String("/chat/completions")))
        return writeSimple(socket, 404, "application/json", R"({"error":{"message":"no such route"}})");
    if (m_errorStatus)
        return writeSimple(socket, m_errorStatus, "application/json", m_errorBody);
    // The echo reply is used only when no error reply is set.
    if (m_echoMessage) {
        const QJsonObject error{
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), m_echoMessage(request)}}}};
        const QByteArray body = QJsonDocument(error).toJson(QJsonDocument::Compact);
        if (m_echoStatus != 200)
            return writeSimple(socket, m_echoStatus, "application/json", body);
        // This stream is never entered in m_streams, so it counts as neither open nor abandoned,
        // and it ends without a [DONE] event.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                      "Connection: close\r\n\r\n");
        writeChunk(socket, eventFor(QStringLiteral("So far ")));
        writeChunk(socket, "data: " + body + "\n\n");
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }

    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                  "Connection: close\r\n\r\n");
    // Copied so that a later setScript does not change a running stream. A script ending in a
    // fragment or a pause, or an empty one, gets a Finish step appended, so steps stop at a
    // terminal step and never run past the end.
    QList<Step> steps = m_script;
    if (steps.isEmpty() || (steps.last().kind != Step::Kind::Fail && steps.last().kind != Step::Kind::Stall &&
                            steps.last().kind != Step::Kind::Finish))
        steps.append(finish());
    m_streams.insert(socket, steps);
    ++m_openStreams;
    runStep(socket, 0);
}

void FakeModelServer::writeChunk(QTcpSocket* socket, const QByteArray& data) {
    // The chunk size is written in hex: a 26-byte event goes out as "1a\r\n", the data, then
    // "\r\n".
    socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    socket->flush();
}

void FakeModelServer::runStep(QTcpSocket* socket, int index) {
    if (!m_streams.contains(socket))
        return;
    const Step step = m_streams.value(socket).value(index);
    // The socket may be deleted before a delayed step fires; the guard turns that into a no-op.
    const QPointer<QTcpSocket> guard(socket);
    auto act = [this, guard, step, index] {
        if (!guard || !m_streams.contains(guard.data()))
            return;
        QTcpSocket* socket = guard.data();
        switch (step.kind) {
        case Step::Kind::Fragment: {
            const qint64 sentAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
            writeChunk(socket, eventFor(step.text));
            emit fragmentSent(index, sentAt);
            // Steps without a delay run synchronously through this recursion, so an undelayed
            // script is written entirely within handle.
            runStep(socket, index + 1);
            break;
        }
        case Step::Kind::Pause:
            runStep(socket, index + 1);
            break;
        case Step::Kind::Fail:
            // Removed before abort so the disconnect handler does not count this stream as
            // abandoned.
            m_streams.remove(socket);
            --m_openStreams;
            socket->abort();
            break;
        case Step::Kind::Stall:
            // The stream stays in m_streams and counts as open until the client disconnects, when
            // it counts as abandoned.
            break; // leave it hanging; the service has to give up on its own
        case Step::Kind::Finish:
            // The [DONE] event, then the zero-length chunk that ends the chunked body.
            writeChunk(socket, "data: [DONE]\n\n");
            socket->write("0\r\n\r\n");
            m_streams.remove(socket);
            --m_openStreams;
            socket->disconnectFromHost();
            break;
        }
    };
    // With this as context, a pending step is dropped if the server is destroyed first.
    if (step.delayMs > 0)
        QTimer::singleShot(step.delayMs, this, act);
    else
        act();
}

} // namespace zaz::test
