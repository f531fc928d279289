/*
 * Decides at start, over the session bus, whether this process is the session's only copy. claim()
 * registers the object that carries ApplicationAdaptor, asks the bus for kServiceName without
 * queueing, and if the name is taken calls Activate on its owner. The owner's adaptor turns that
 * call into activationRequested(). Each failure along the way ends in Separate, so the program
 * still starts.
 */
#include "app/SingleInstance.h"

#include "app/AppLog.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// org.freedesktop.DBus.RequestName: fail at once rather than wait in line for the name.
constexpr uint kDoNotQueue = 4;
// RequestName replies 1 when the name is now ours and 4 when we held it already.
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
// Limits how long a later start waits on an owner that holds the name but does not reply.
constexpr int kActivateTimeoutMs = 5000;

} // namespace

ApplicationAdaptor::ApplicationAdaptor(SingleInstance* owner)
    : QDBusAbstractAdaptor(owner)
    , m_owner(owner) {}

void ApplicationAdaptor::Activate(const QVariantMap&) {
    emit m_owner->activationRequested();
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent) {
    // The adaptor is a child of this object, which owns it and deletes it.
    new ApplicationAdaptor(this);
}

QCoro::Task<SingleInstance::Outcome> SingleInstance::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcApp).noquote() << QStringLiteral(
            "⚠️ No session bus: a ZazizeRU already running cannot be found, so "
            "this one starts as well");
        co_return Outcome::Separate;
    }
    // In place before the name is ours, so a start that finds the name finds the object too.
    bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);

    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // The flag goes out as a uint to match the bus method's signature.
    request.setArguments({kServiceName, kDoNotQueue});
    const QDBusMessage granted = co_await bus.asyncCall(request);
    // An error reply, or a reply with no arguments, counts as the bus refusing.
    if (granted.type() != QDBusMessage::ReplyMessage || granted.arguments().isEmpty()) {
        qCWarning(lcApp).noquote() << QStringLiteral("⚠️ The session bus refused a name (") +
                                          granted.errorMessage() +
                                          QStringLiteral("); this ZazizeRU runs on its own");
        co_return Outcome::Separate;
    }
    const uint answer = granted.arguments().constFirst().toUInt();
    // Any other answer means another process holds the name.
    if (answer == kPrimaryOwner || answer == kAlreadyOwner)
        co_return Outcome::First;

    QDBusMessage activate = QDBusMessage::createMethodCall(
        kServiceName, kObjectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    // Activate takes one platform-data map; an empty one is sent.
    activate.setArguments({QVariantMap()});
    const QDBusMessage shown = co_await bus.asyncCall(activate, kActivateTimeoutMs);
    if (shown.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcApp).noquote() << QStringLiteral("⚠️ The ZazizeRU already running did not answer (") +
                                          shown.errorMessage() + QStringLiteral("); this one starts as well");
        co_return Outcome::Separate;
    }
    qCInfo(lcApp).noquote() << QStringLiteral(
        "🔼 ZazizeRU is already running: its panel is shown, and this start ends");
    co_return Outcome::Handed;
}
