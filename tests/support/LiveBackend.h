#pragma once

#include "backend/BackendAPIClient.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/ServerProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUuid>
#include <memory>

namespace zaz::test {

// The real backend service on loopback, its model played by the tests' fake OpenAI-compatible
// server, and one signed-up account whose token the client uses. Tests that include this define
// ZAZ_SERVER_BINARY and link the backend library.
class LiveBackend {
public:
    // The fake model also plays the speech engine (from the next start on).
    void setModelTranscribes(bool transcribes) { m_modelTranscribes = transcribes; }

    // Empty when everything runs, otherwise what went wrong. `accountPrefix` starts the account name.
    QString start(const QString& accountPrefix = QStringLiteral("cand")) {
        m_model = std::make_unique<FakeModelServer>();
        if (!m_model->listen())
            return QStringLiteral("the fake model server could not listen");
        m_server = std::make_unique<ServerProcess>(QStringLiteral(ZAZ_SERVER_BINARY));
        m_server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_URL"), m_model->baseUrl());
        m_server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("test-model"));
        if (m_modelTranscribes) {
            m_server->setEnvironmentValue(QStringLiteral("ZAZ_STT"), QStringLiteral("openai"));
            m_server->setEnvironmentValue(QStringLiteral("ZAZ_STT_URL"), m_model->baseUrl());
        }
        if (!m_server->start())
            return QStringLiteral("zazizeru-server did not start: ") + QString::fromUtf8(m_server->log());

        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
        const QString name = accountPrefix + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const auto account = awaitTask(m_client->signup(name + QStringLiteral("@example.com"), name,
                                                        QStringLiteral("a long test password"),
                                                        QUuid::createUuid().toString(QUuid::WithoutBraces)));
        if (!account)
            return QStringLiteral("signup failed: ") + account.error().description();
        m_token = account.value().accessToken;
        BackendAPIClient::setCachedJWT(m_token);
        return {};
    }

    // Before each test: the client uses this account's token again, and the model forgets its
    // requests, script and error reply.
    void beginTest() {
        BackendAPIClient::setCachedJWT(m_token);
        m_model->reset();
    }

    void stop() {
        m_client.reset();
        if (m_server)
            m_server->stop();
        m_server.reset();
        // The fake model must see its connections close before it goes away: one still open at
        // its destruction reports its end to a half-destroyed object.
        if (m_model) {
            if (!QTest::qWaitFor([this]() { return m_model->openStreams() == 0; }, 5000))
                qWarning("the fake model still has open streams");
            QTest::qWait(50);
        }
        m_model.reset();
    }

    FakeModelServer& model() { return *m_model; }
    bool hasModel() const { return m_model != nullptr; }
    BackendAPIClient* client() { return m_client.get(); }
    const QString& token() const { return m_token; }
    QByteArray serverLog() { return m_server ? m_server->log() : QByteArray(); }

    // The messages of the last chat request the model received.
    QJsonArray lastMessages() const {
        const auto chats = m_model->requests(QStringLiteral("/chat/completions"));
        return chats.isEmpty() ? QJsonArray()
                               : chats.last().json().value(QLatin1String("messages")).toArray();
    }

private:
    bool m_modelTranscribes = false;
    std::unique_ptr<FakeModelServer> m_model;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<BackendAPIClient> m_client;
    QString m_token;
};

} // namespace zaz::test
