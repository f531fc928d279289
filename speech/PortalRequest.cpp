/*
 * Makes a desktop portal method call over D-Bus and awaits the matching Response signal. call
 * subscribes to the request object path, derived from the connection's unique name and a fresh
 * token, before sending. It passes that token as handle_token, then waits for the signal up to the
 * timeout. A PortalRequest object only turns the D-Bus signal into a Qt signal that QCoro can
 * await.
 */
#include "speech/PortalRequest.h"

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QRandomGenerator>
#include <memory>

namespace {
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

void PortalRequest::onResponse(uint code, const QVariantMap& results) {
    emit responded(code, results);
}

QString PortalRequest::newToken() {
    return QStringLiteral("zaz%1").arg(QRandomGenerator::global()->generate());
}

QString PortalRequest::objectPath(const QDBusConnection& bus, const QString& kind, const QString& token) {
    // The unique name loses its leading ':' and its dots become underscores, e.g. ":1.42" becomes
    // "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

QCoro::Task<PortalRequest::Answer> PortalRequest::call(QDBusConnection bus, QString interface, QString method,
                                                       QVariantList arguments, QVariantMap options,
                                                       std::chrono::milliseconds timeout) {
    // The request's path follows from our bus name and the token; listening before calling
    // means the answer cannot be missed.
    const QString token = newToken();
    const QString requestPath = objectPath(bus, QStringLiteral("request"), token);
    // Owned by the coroutine frame, so the receiver is destroyed when call finishes.
    const std::unique_ptr<PortalRequest> request(new PortalRequest);
    bus.connect(kService, requestPath, kRequest, QStringLiteral("Response"), request.get(),
                SLOT(onResponse(uint, QVariantMap)));
    const auto stopListening = [&] {
        bus.disconnect(kService, requestPath, kRequest, QStringLiteral("Response"), request.get(),
                       SLOT(onResponse(uint, QVariantMap)));
    };

    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    arguments.append(options);
    message.setArguments(arguments);
    // An error reply means no request object will answer, so listening stops and the error is
    // returned at once.
    const QDBusMessage reply = co_await qCoro(bus.asyncCall(message)).waitForFinished();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        stopListening();
        co_return Answer{QDBusError(reply), false, 2, {}};
    }

    const auto response = co_await qCoro(request.get(), &PortalRequest::responded, timeout);
    stopListening();
    // No Response within the timeout yields a default-constructed Answer.
    if (!response)
        co_return Answer{};
    const auto& [code, results] = *response;
    co_return Answer{std::nullopt, true, code, results};
}
