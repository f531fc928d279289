#include "speech/ScreenshotPortal.h"

#include "speech/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QUrl>

namespace {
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

namespace ScreenshotPortal {

QCoro::Task<Result> capture() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return Result{std::nullopt, QStringLiteral("no session bus for the screenshot portal")};

    const QString interface = QStringLiteral("org.freedesktop.portal.Screenshot");
    const QString method = QStringLiteral("Screenshot");
    // No parent window: the shot is not interactive.
    const QVariantList arguments{QString()};
    const QVariantMap options{{QStringLiteral("interactive"), false}};
    const PortalRequest::Answer answer =
        co_await PortalRequest::call(bus, interface, method, arguments, options, kAnswerTimeout);
    if (answer.callError)
        co_return Result{std::nullopt, callError(*answer.callError)};
    if (!answer.answered)
        co_return Result{std::nullopt, QStringLiteral("the screenshot portal did not answer")};
    if (answer.code != 0)
        co_return Result{std::nullopt,
                         QStringLiteral("the screenshot portal refused (response %1)").arg(answer.code)};

    // Only the portal's answer is read: any client on the bus could send a Response naming a
    // file of its choice that we would read and then delete.
    const QString file = QUrl(answer.results.value(QStringLiteral("uri")).toString()).toLocalFile();
    QImage image(file);
    // The portal saved the picture for us alone; it is kept in memory only.
    if (!file.isEmpty())
        QFile::remove(file);
    if (image.isNull())
        co_return Result{std::nullopt, QStringLiteral("the screenshot portal gave no readable image")};
    co_return Result{std::move(image), QString()};
}

} // namespace ScreenshotPortal
