#pragma once

#include <QNetworkReply>
#include <QPointer>
#include <coroutine>

// Awaitable that resumes once a reply has something new: headers, body bytes, or its end.
// Used to read a streamed body piece by piece as it arrives.
class ReplyActivity {
public:
    explicit ReplyActivity(QNetworkReply* reply)
        : m_reply(reply) {}

    bool await_ready() const noexcept {
        return !m_reply || m_reply->isFinished() || m_reply->bytesAvailable() > 0;
    }

    void await_suspend(std::coroutine_handle<> handle) {
        const auto wake = [this, handle]() {
            disconnectAll();
            handle.resume();
        };
        m_connections[0] = QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, wake);
        m_connections[1] = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, wake);
        m_connections[2] = QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, wake);
        m_connections[3] = QObject::connect(m_reply, &QObject::destroyed, m_reply, wake);
    }

    void await_resume() const noexcept {}

private:
    void disconnectAll() {
        for (auto& connection : m_connections)
            QObject::disconnect(connection);
    }

    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_connections[4];
};
