#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <optional>

// One call to a desktop portal method (org.freedesktop.portal.Desktop on the session bus) that
// answers later: the call returns a request object, and the portal's Response signal on it
// carries the result. Only the portal's own Response counts; another client of the bus sending
// one to the same path is not heard.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

    struct Answer {
        // The call itself failed (no portal, no such interface or method); nothing else is set.
        std::optional<QDBusError> callError;
        // False when no Response came within the time given.
        bool answered = false;
        // 0 success, 1 cancelled by the user, 2 ended otherwise.
        uint code = 2;
        QVariantMap results;
    };

    // Calls `method` of the portal's `interface` with `arguments` followed by `options`, to
    // which the request's handle_token is added, and waits up to `timeout` for the answer.
    static QCoro::Task<Answer> call(QDBusConnection bus, QString interface, QString method,
                                    QVariantList arguments, QVariantMap options,
                                    std::chrono::milliseconds timeout);

    // A token for an object path element the portal builds from it (requests, sessions).
    static QString newToken();
    // The portal's object path for one of this connection's objects of `kind` ("request",
    // "session") named by `token`.
    static QString objectPath(const QDBusConnection& bus, const QString& kind, const QString& token);

Q_SIGNALS:
    void responded(uint code, const QVariantMap& results);

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results);

private:
    PortalRequest() = default;
};
