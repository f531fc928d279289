/*
 * Sets up the portal fixture in two stages. Construction only checks that the private session bus
 * came up. install() then builds private runtime, home and config folders in a temporary directory
 * and starts a PipeWire daemon there. It hands those folders to the bus as the activation
 * environment, registers the portal services, and finally starts and pings the wlroots back-end.
 * Each failing step stores its reason in m_error and returns false, so error() names the step that
 * stopped. The destructor stops PipeWire.
 */
#include "tests/support/DesktopPortalFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace zaz::test {

namespace {
// The portal front end and the two back-ends.
const QStringList kServices{QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("org.freedesktop.impl.portal.desktop.wlr"),
                            QStringLiteral("org.freedesktop.impl.portal.desktop.gtk")};
} // namespace

// A bus that failed to start leaves its reason here, and install() then returns false at once
// because isRunning() is false.
DesktopPortalFixture::DesktopPortalFixture() {
    if (!m_bus.isRunning())
        m_error = m_bus.error();
}

// PipeWire first gets SIGTERM and is killed only after five seconds without exiting; the second
// wait reaps the killed process.
DesktopPortalFixture::~DesktopPortalFixture() {
    m_pipewire.terminate();
    if (!m_pipewire.waitForFinished(5000))
        m_pipewire.kill();
    m_pipewire.waitForFinished(5000);
}

bool DesktopPortalFixture::install() {
    if (!isRunning())
        return false;
    // All three folders live under the fixture's own temporary directory, so nothing reaches the
    // tester's real runtime, home or configuration.
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString config = m_dir.filePath(QStringLiteral("config"));
    QDir().mkpath(home);
    QDir().mkpath(config + QStringLiteral("/xdg-desktop-portal-wlr"));
    QDir().mkpath(runtime);
    // Owner-only access (0700), the mode an XDG runtime directory is expected to have.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Only screen casts would ever ask which output: never start a chooser.
    QFile wlrConfig(config + QStringLiteral("/xdg-desktop-portal-wlr/config"));
    if (!wlrConfig.open(QIODevice::WriteOnly) || wlrConfig.write("[screencast]\nchooser_type=none\n") < 0) {
        m_error = QStringLiteral("cannot write the wlroots portal's configuration");
        return false;
    }
    wlrConfig.close();

    // PipeWire gets the test's environment with only the runtime folder and home replaced, so its
    // socket lands in the private runtime folder probed below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), home);
    m_pipewire.setProcessEnvironment(environment);
    m_pipewire.setProgram(QStringLiteral("pipewire"));
    // A test that crashes takes the daemon with it.
    m_pipewire.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_pipewire.start();
    if (!m_pipewire.waitForStarted(10000)) {
        m_error = QStringLiteral("pipewire did not start: ") + m_pipewire.errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // A started process is not yet a listening daemon, so the pipewire-0 socket is probed until it
    // accepts. Each probe waits up to 1 s, and tries are 50 ms apart. The loop gives up after 10 s
    // in all, or as soon as PipeWire exits.
    for (;;) {
        QLocalSocket probe;
        probe.connectToServer(runtime + QStringLiteral("/pipewire-0"));
        if (probe.waitForConnected(1000))
            break;
        if (waited.elapsed() > 10000 || m_pipewire.state() != QProcess::Running) {
            m_error = QStringLiteral("pipewire does not listen");
            return false;
        }
        QThread::msleep(50);
    }

    // What a session manager hands the services it starts.
    QMap<QString, QString> activation;
    // Display and desktop variables come from the test's environment (empty when unset), while
    // runtime, config and home name the private folders. Services the bus starts therefore see the
    // same PipeWire socket and the wlroots configuration written above.
    for (const QString& name : {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("DISPLAY"),
                                QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("XDG_SESSION_TYPE")})
        activation.insert(name, environment.value(name));
    activation.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    activation.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    activation.insert(QStringLiteral("HOME"), home);
    // The a{ss} map type must be registered with Qt D-Bus before a QMap<QString, QString> can be
    // marshalled into the call.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage update = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    update << QVariant::fromValue(activation);
    const QDBusMessage updated = QDBusConnection::sessionBus().call(update);
    if (updated.type() == QDBusMessage::ErrorMessage) {
        m_error = updated.errorMessage();
        return false;
    }
    // The services are made startable in kServices' order, and the first refusal stops install().
    for (const QString& service : kServices) {
        if (!m_bus.enableService(service)) {
            m_error = m_bus.error();
            return false;
        }
    }
    return startWlrBackEnd();
}

// xdg-desktop-portal-wlr 0.7 can miss a request that reaches it while it is still starting: it
// then waits for the next message, and the front end gives up on it after 25 s and offers no
// screenshots. Started here and pinged until it answers, it is ready before the front end asks.
bool DesktopPortalFixture::startWlrBackEnd() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = kServices.at(1);
    // Asks the bus daemon to activate the back-end now, instead of leaving that to the front end's
    // first request.
    const QDBusReply<void> started = bus.interface()->startService(name);
    if (!started.isValid()) {
        m_error = QStringLiteral("%1 did not start: %2").arg(name, started.error().message());
        return false;
    }
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        name, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Up to 40 pings of at most 500 ms each, so roughly 20 s when every ping times out. A
    // Peer.Ping reply shows the back-end is serving messages.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (bus.call(ping, QDBus::Block, 500).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    m_error = QStringLiteral("%1 does not answer").arg(name);
    return false;
}

} // namespace zaz::test
