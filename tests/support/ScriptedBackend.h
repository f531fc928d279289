#pragma once

#include "backend/BackendAPIClient.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace zaz::test {

// A scripted server in the service's place and a client that talks to it, for the replies the
// real service never gives. Tests that include this link the backend library.
struct ScriptedBackend {
    ScriptedHttpServer server;
    std::unique_ptr<BackendAPIClient> client;

    // False when the server could not listen.
    bool start() {
        if (!server.listen())
            return false;
        client = std::make_unique<BackendAPIClient>(server.baseUrl());
        return true;
    }
};

// One "data: " line of an "/answer" stream, carrying `fragment` as a JSON string.
inline QByteArray answerDataLine(const QString& fragment) {
    const QByteArray array = QJsonDocument(QJsonArray{fragment}).toJson(QJsonDocument::Compact);
    return "data: " + array.mid(1, array.size() - 2) + "\n\n";
}

// An "/answer" stream of these fragments, each `delayMs` after the one before, and its end.
inline QList<StreamPiece> answerStream(const QStringList& fragments, int delayMs = 0, bool done = true) {
    QList<StreamPiece> pieces;
    for (const QString& fragment : fragments)
        pieces.append({answerDataLine(fragment), delayMs});
    if (done)
        pieces.append({"data: [DONE]\n\n", delayMs});
    return pieces;
}

} // namespace zaz::test
