#include "speech/ScreenshotPortal.h"

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The user answers no dialog for a non-interactive shot; this only bounds a portal that hangs.
constexpr std::chrono::seconds kAnswerTimeout{30};

// Why the portal could not be asked: most often the desktop has none that takes screenshots (no
// portal service, or one without a screenshot back-end).
QString callError(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return QStringLiteral("the desktop has no screenshot portal (%1)").arg(error.message());
    default:
        return QStringLiteral("the screenshot portal could not be asked (%1)").arg(error.message());
    }
}
} // namespace

ScreenshotPortal::ScreenshotPortal(QObject* parent)
    : QObject(parent) {}

void ScreenshotPortal::onResponse(uint code, const QVariantMap& results) {
    emit responded(code, results);
}

QCoro::Task<ScreenshotPortal::Result> ScreenshotPortal::capture() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return Result{std::nullopt, QStringLiteral("no session bus for the screenshot portal")};

    // The portal answers on a request object whose path follows from our bus name and a token;
    // listening before calling means the answer cannot be missed.
    const QString token = QStringLiteral("zaz%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Only the portal's answer counts: any client on the bus could send a Response to this path,
    // naming a file of its choice that we would read and then delete.
    bus.connect(kService, requestPath, kRequest, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap)));
    const auto stopListening = [&bus, &requestPath, this] {
        bus.disconnect(kService, requestPath, kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
    };

    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    QPointer<ScreenshotPortal> self(this);
    const QDBusMessage reply = co_await qCoro(bus.asyncCall(call)).waitForFinished();
    if (!self)
        co_return Result{std::nullopt, QStringLiteral("cancelled")};
    if (reply.type() == QDBusMessage::ErrorMessage) {
        stopListening();
        co_return Result{std::nullopt, callError(QDBusError(reply))};
    }

    const auto answer = co_await qCoro(this, &ScreenshotPortal::responded, kAnswerTimeout);
    if (!self)
        co_return Result{std::nullopt, QStringLiteral("cancelled")};
    stopListening();
    if (!answer)
        co_return Result{std::nullopt, QStringLiteral("the screenshot portal did not answer")};
    const auto& [code, results] = *answer;
    if (code != 0)
        co_return Result{std::nullopt,
                         QStringLiteral("the screenshot portal refused (response %1)").arg(code)};

    const QString file = QUrl(results.value(QStringLiteral("uri")).toString()).toLocalFile();
    QImage image(file);
    // The portal saved the picture for us alone; it is kept in memory only.
    if (!file.isEmpty())
        QFile::remove(file);
    if (image.isNull())
        co_return Result{std::nullopt, QStringLiteral("the screenshot portal gave no readable image")};
    co_return Result{std::move(image), QString()};
}
