/*
 * Sends requests through a QNetworkAccessManager and blocks each call in a local QEventLoop until
 * the reply finishes or a timer fires. HttpReply holds a finished ordinary reply, and StreamReply
 * holds a line-based event stream whose "data: " lines are split into JSON string fragments plus
 * an ending marker. get, post and postJson all go through send, while stream reads long replies as
 * they arrive and can drop the connection early. A timed-out call aborts its reply and reports
 * TimeoutError in send or timedOut in stream.
 */
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace zaz::test {

// A small request helper for black-box tests of the service: each call waits for its reply
// while the event loop keeps running (so an in-process fake upstream keeps serving).
struct HttpReply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
    // Matches names case-insensitively and returns the first match, or an empty array when the
    // header is absent.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    // A body that is not a JSON object yields an empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString detail() const { return json().value(QStringLiteral("detail")).toString(); }
};

struct StreamReply {
    int status = 0;
    QString contentType;
    QStringList lines;     // every line as it came, without line ends
    QStringList fragments; // decoded "data: " JSON strings, in order
    QString end;           // "[DONE]" or the "[ERROR: ...]" payload, empty when none came
    // Milliseconds since stream() started, one entry per fragment, so index i times fragments[i].
    QList<qint64> fragmentArrivalMs;
    bool timedOut = false;
    QString text() const { return fragments.join(QString()); }
};

class ServerClient {
public:
    explicit ServerClient(QString baseUrl)
        : m_base(std::move(baseUrl)) {}

    HttpReply get(const QString& path, const QString& token = {}) { return send("GET", path, {}, token); }
    HttpReply post(const QString& path, const QByteArray& body, const QString& token = {}) {
        return send("POST", path, body, token);
    }
    HttpReply postJson(const QString& path, const QJsonObject& body, const QString& token = {}) {
        return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    }

    HttpReply send(const QByteArray& method, const QString& path, const QByteArray& body,
                   const QString& token, int timeoutMs = 30000,
                   const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Caller headers are set after the JSON Content-Type, so a caller can replace it for raw
        // bodies.
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // Only a null token skips the header; an empty but non-null token still sends "Bearer "
        // with nothing after it.
        if (!token.isNull())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Binding the timer to the loop cancels it if the loop is gone before it fires.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        HttpReply out;
        // An unfinished reply here means the timer ended the loop.
        if (!reply->isFinished()) {
            reply->abort();
            out.error = QNetworkReply::TimeoutError;
        } else {
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.body = reply->readAll();
            out.error = reply->error();
            out.headers = reply->rawHeaderPairs();
        }
        reply->deleteLater();
        return out;
    }

    // POST /answer-style streams. stopAfterLines > 0 closes the connection after that many lines.
    StreamReply stream(const QString& path, const QJsonObject& body, const QString& token,
                       int timeoutMs = 30000, int stopAfterLines = 0) {
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        StreamReply out;
        QByteArray pending;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        bool aborted = false;
        // Each call appends the new bytes and handles only complete lines, so a trailing partial
        // line waits in pending for the next call.
        const auto consume = [&] {
            if (aborted)
                return;
            pending += reply->readAll();
            int newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                const QString text = QString::fromUtf8(line);
                out.lines.append(text);
                if (text.startsWith(QLatin1String("data: "))) {
                    const QString payload = text.mid(6);
                    if (payload == QLatin1String("[DONE]") || payload.startsWith(QLatin1String("[ERROR:"))) {
                        out.end = payload;
                    } else {
                        // Wrapping the payload in brackets lets a bare JSON string parse as an
                        // array element, so "\"hi\"" gives ["hi"] and the fragment hi. A payload
                        // that does not parse still appends an empty fragment.
                        const auto doc = QJsonDocument::fromJson("[" + payload.toUtf8() + "]");
                        out.fragments.append(doc.array().at(0).toString());
                        out.fragmentArrivalMs.append(clock.elapsed());
                    }
                }
                // Every line counts toward the limit, including blank separator lines.
                if (stopAfterLines > 0 && out.lines.size() >= stopAfterLines) {
                    aborted = true;
                    reply->abort();
                    loop.quit();
                    return;
                }
            }
        };
        // The status and content type are taken when the headers arrive, so a reply aborted early
        // still reports them.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, consume);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, [&] {
            out.timedOut = true;
            loop.quit();
        });
        loop.exec();
        // Drains bytes that came with the finish; a last line without a newline stays in pending
        // and is not recorded.
        if (reply->isFinished() && !out.timedOut)
            consume();
        // A reply still running here has timed out. A finished reply whose headers never signalled
        // gets its status read now.
        if (reply->isRunning())
            reply->abort();
        else if (out.status == 0)
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Disconnecting stops the lambdas, which capture this call's locals, from running after it
        // returns.
        reply->disconnect();
        reply->deleteLater();
        return out;
    }

private:
    QString m_base;
    QNetworkAccessManager m_network;
};

} // namespace zaz::test
