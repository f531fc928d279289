/*
 * Starts a private dbus-daemon whose configuration names only a services folder inside the
 * fixture's temporary directory, and points this process's session bus address at it. The
 * ReadyDaemon callback writes bus.conf while it builds the command line, so the file exists before
 * the daemon reads it. enableService() copies one .service file from the machine into that folder
 * and asks the daemon to reload, so the service can be activated on request.
 */
#include "tests/support/SessionBusFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <cstdlib>

namespace zaz::test {

namespace {

const QString kMachineServices = QStringLiteral("/usr/share/dbus-1/services");

// A session bus whose only services are the files in `services`.
QByteArray writeConfiguration(const QTemporaryDir& dir) {
    const QString services = dir.filePath(QStringLiteral("services"));
    QDir().mkpath(services);
    const QString path = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The bus listens on a socket created under the temporary directory and accepts only EXTERNAL
    // authentication. Its policy lets any client own any name, send to any destination and
    // eavesdrop.
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
               dir.path().toUtf8() +
               R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" +
               services.toUtf8() +
               R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    return path.toUtf8();
}

} // namespace

SessionBusFixture::SessionBusFixture()
    : m_daemon([this](const QByteArray& fd) -> QList<QByteArray> {
        // The daemon prints its address once it accepts connections.
        return {"dbus-daemon", "--config-file=" + writeConfiguration(m_dir), "--nofork", "--nopidfile",
                "--print-address=" + fd};
    }) {
    if (!m_daemon.isRunning())
        return;
    // The ready line is the bus address. setenv with overwrite set to 1 replaces any inherited
    // address, so QDBusConnection::sessionBus() reaches this bus when it is first used after this
    // point.
    m_address = QString::fromUtf8(m_daemon.readyLine());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readyLine().constData(), 1);
}

bool SessionBusFixture::enableService(const QString& name) {
    const QString file = name + QStringLiteral(".service");
    // QFile::copy also fails when the target already exists, so enabling the same name a second
    // time reports that the machine has no such service.
    if (!QFile::copy(kMachineServices + QLatin1Char('/') + file,
                     m_dir.filePath(QStringLiteral("services/") + file))) {
        m_error = QStringLiteral("the machine has no D-Bus service %1").arg(name);
        return false;
    }
    // The daemon reads its service folder again before it answers.
    const QDBusMessage reloaded = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    // A failed ReloadConfig call leaves the copied file in place but reports the bus error through
    // error().
    if (reloaded.type() == QDBusMessage::ErrorMessage) {
        m_error = reloaded.errorMessage();
        return false;
    }
    return true;
}

} // namespace zaz::test
