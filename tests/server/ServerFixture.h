/*
 * Starts the service binary as a child process for end-to-end tests and drives its sign-up
 * endpoint. startServer launches the binary with the given arguments and environment. signup posts
 * a body built by signupBody and copies the returned tokens into an Account. SignedInService
 * bundles a process, an HTTP client bound to its base URL and one access token. Callers use start
 * before touching client or token, and stop at the end; stop drops the client before it stops the
 * process.
 */
#pragma once

#include "tests/server/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include <QDebug>
#include <QPair>
#include <memory>

namespace zaz::test {

using EnvList = QList<QPair<QString, QString>>;

// A fresh service with an empty data folder; null (with its log printed) when it would not start.
inline std::unique_ptr<ServerProcess> startServer(const QStringList& arguments = {},
                                                  const EnvList& environment = {}) {
    // ZAZ_SERVER_BINARY has to expand to a string literal, because QStringLiteral takes it as one.
    auto server = std::make_unique<ServerProcess>(QStringLiteral(ZAZ_SERVER_BINARY));
    server->setArguments(arguments);
    for (const auto& [name, value] : environment)
        server->setEnvironmentValue(name, value);
    // The log is printed before returning, because returning null destroys the process object
    // along with its log.
    if (!server->start()) {
        qWarning().noquote() << "zazizeru-server did not start:\n" << server->log();
        return nullptr;
    }
    return server;
}

struct Account {
    QString email;
    QString username;
    QString password;
    QString accessToken;
    QString refreshToken;
};

// Every body built here carries the same device id, so all such requests count as one device; the
// lockout tests override it.
inline QJsonObject signupBody(const QString& email, const QString& username, const QString& password) {
    return {{QStringLiteral("email"), email},
            {QStringLiteral("username"), username},
            {QStringLiteral("password"), password},
            {QStringLiteral("device_id"), QStringLiteral("test-device")}};
}

inline QJsonObject loginBody(const QString& email, const QString& password) {
    return {{QStringLiteral("email"), email},
            {QStringLiteral("password"), password},
            {QStringLiteral("device_id"), QStringLiteral("test-device")}};
}

// Signs up; the account's tokens are empty when that failed.
inline Account signup(ServerClient& client, const QString& email = QStringLiteral("ada@example.com"),
                      const QString& username = QStringLiteral("ada"),
                      const QString& password = QStringLiteral("correct horse")) {
    const HttpReply reply =
        client.postJson(QStringLiteral("/auth/signup"), signupBody(email, username, password));
    // Only status 200 counts as success; a 409 for a taken email, for example, leaves both tokens
    // as empty strings.
    Account account{email, username, password, {}, {}};
    if (reply.status == 200) {
        account.accessToken = reply.json().value(QStringLiteral("access_token")).toString();
        account.refreshToken = reply.json().value(QStringLiteral("refresh_token")).toString();
    } else {
        qWarning() << "signup failed" << reply.status << reply.body;
    }
    return account;
}

// A fresh service shared by the functions of one test class, with one signed-up account.
struct SignedInService {
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ServerClient> client;
    QString token;

    bool start(const QStringList& arguments = {}, const EnvList& environment = {}) {
        server = startServer(arguments, environment);
        if (!server)
            return false;
        client = std::make_unique<ServerClient>(server->baseUrl());
        // start reports failure both when the process does not come up and when sign-up yields no
        // access token.
        token = signup(*client).accessToken;
        return !token.isEmpty();
    }

    // True when it stopped cleanly and never logged an internal error.
    bool stop() {
        // The client is released first, so no request is still pending while the process stops.
        client.reset();
        if (!server)
            return true;
        // An exit code of 0 counts as a clean stop; a service that was never started counts as
        // clean too.
        const bool clean = server->stop() == 0;
        // Even a zero exit code fails the check if the text "internal error" appears anywhere in
        // the log.
        return clean && !server->log().contains("internal error");
    }
};

} // namespace zaz::test
