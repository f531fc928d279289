#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <algorithm>

namespace zaz::test {

// The requests a client object (or anything holding a QNetworkAccessManager) has on their way. A
// request is on its way from the moment it is made, so one made by the code just run shows here
// at once: its absence is proof, without waiting, that no request was made. `path` empty: to any
// path.
inline QList<QNetworkReply*> requestsOnTheirWay(const QObject& client, const QString& path = QString()) {
    QList<QNetworkReply*> running = client.findChildren<QNetworkReply*>();
    running.removeIf([&](const QNetworkReply* reply) {
        return !reply->isRunning() || (!path.isEmpty() && reply->url().path() != path);
    });
    return running;
}

} // namespace zaz::test
