#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace zaz::test {

// An OpenAI-compatible model service for tests, on loopback. /chat/completions streams a
// scripted reply as server-sent events (chunked), /audio/transcriptions answers a fixed text,
// GET /models lists one model ("fake-model") unless told otherwise.
// Every request is recorded. Lives on the thread that creates it; needs a running event loop.
class FakeModelServer : public QObject {
    Q_OBJECT
public:
    struct Step {
        enum class Kind { Fragment, Pause, Fail, Stall, Finish };
        Kind kind = Kind::Fragment;
        QString text;
        int delayMs = 0; // wait before this step
    };
    static Step fragment(const QString& text, int delayMs = 0) {
        return {Step::Kind::Fragment, text, delayMs};
    }
    // Drops the connection without ending the reply.
    static Step fail(int delayMs = 0) { return {Step::Kind::Fail, {}, delayMs}; }
    // Keeps the connection open and sends nothing more.
    static Step stall(int delayMs = 0) { return {Step::Kind::Stall, {}, delayMs}; }
    // "data: [DONE]" and the end of the reply; added by itself after the last step.
    static Step finish(int delayMs = 0) { return {Step::Kind::Finish, {}, delayMs}; }

    struct Recorded {
        QString method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QJsonObject json() const;
    };

    explicit FakeModelServer(QObject* parent = nullptr);
    ~FakeModelServer() override;

    bool listen();
    quint16 port() const;
    // Base URL as the service expects it, with the /v1 prefix.
    QString baseUrl() const;

    void setScript(const QList<Step>& steps) { m_script = steps; }
    void setFragments(const QStringList& fragments, int delayMs = 0);
    // The next chat replies fail with this status and body instead of streaming.
    void setErrorReply(int status, const QByteArray& body);
    // The next chat replies fail with an error message made from the request (say, its headers
    // echoed back, as a careless provider's debug output does): with status 200 as an error
    // event after one fragment, with another status as the reply's body.
    void setEchoReply(int status, std::function<QString(const Recorded&)> message);
    void setTranscription(const QString& text) { m_transcription = text; }
    // What GET /models answers from now on.
    void setModelsReply(int status, const QByteArray& body) {
        m_modelsStatus = status;
        m_modelsBody = body;
    }

    const QList<Recorded>& requests() const { return m_requests; }
    QList<Recorded> requests(const QString& pathSuffix) const;
    void clearRequests() { m_requests.clear(); }
    // Forgets requests, counters, the script and any error reply.
    void reset();
    // Streams whose client (the service under test) went away before the reply ended.
    int abandonedStreams() const { return m_abandoned; }
    int openStreams() const { return m_openStreams; }

signals:
    void requestReceived(const QString& path);
    // Emitted once fragment `index` was handed to the socket, with the time just before that
    // (std::chrono::steady_clock in nanoseconds, comparable across threads).
    void fragmentSent(int index, qint64 steadyNanoseconds);
    void streamAbandoned();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Recorded& request);
    void runStep(QTcpSocket* socket, int index);
    void writeChunk(QTcpSocket* socket, const QByteArray& data);
    void writeSimple(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body);

    QTcpServer m_server;
    QList<Step> m_script;
    int m_errorStatus = 0;
    QByteArray m_errorBody;
    int m_echoStatus = 0;
    std::function<QString(const Recorded&)> m_echoMessage;
    QString m_transcription = QStringLiteral("hello from the fake speech service");
    int m_modelsStatus = 200;
    QByteArray m_modelsBody = R"({"object":"list","data":[{"id":"fake-model","object":"model"}]})";
    QList<Recorded> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, QList<Step>> m_streams; // script copy per open stream
    int m_abandoned = 0;
    int m_openStreams = 0;
};

} // namespace zaz::test
