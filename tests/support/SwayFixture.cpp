/*
 * Starts sway headless inside a private runtime directory and learns its socket names from a line
 * that a startup script writes to the ReadyDaemon's descriptor. Under root, the runtime directory
 * is handed to the test user and setpriv arguments are added to the command line; the script also
 * lets root into XWayland. The ready line is split into the Wayland socket, the X display and the
 * IPC socket. sessionEnvironment() and enterSession() export these values, and command() and
 * query() pass the IPC socket to swaymsg.
 */
#include "tests/support/SwayFixture.h"

#include "tests/support/TestUser.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace zaz::test {

SwayFixture::SwayFixture(QSize outputSize)
    : m_size(outputSize) {
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty()) {
        m_error = QStringLiteral("sway is not installed");
        return;
    }
    if (!m_runtimeDir.isValid()) {
        m_error = QStringLiteral("cannot create a runtime folder for sway");
        return;
    }
    const QByteArray runtime = m_runtimeDir.path().toUtf8();
    QList<QByteArray> asUser;
    bool letRootIn = false;
    // This branch runs only as root. Otherwise sway runs as this process's user and asUser stays
    // empty.
    if (::geteuid() == 0) {
        const passwd* user = testUser();
        if (!user) {
            m_error = QStringLiteral("cannot create the user %1 to run sway as").arg(QLatin1String(kUser));
            return;
        }
        // Sway's runtime folder must be its user's own.
        if (::chown(runtime.constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the runtime folder to %1").arg(QLatin1String(kUser));
            return;
        }
        asUser = asTestUser(*user);
        letRootIn = true;
    }
    ::chmod(runtime.constData(), 0700);
    const QString config = m_runtimeDir.filePath(QStringLiteral("config"));

    m_compositor = std::make_unique<ReadyDaemon>([&](const QByteArray& fd) -> QList<QByteArray> {
        // Sway runs what its configuration execs once its sockets are up; the script says it is
        // ready. XWayland, which sway starts as its own user, lets in only that user until told
        // otherwise.
        QFile script(m_runtimeDir.filePath(QStringLiteral("ready.sh")));
        if (script.open(QIODevice::WriteOnly)) {
            if (letRootIn)
                script.write("xhost +si:localuser:root >/dev/null 2>&1\n");
            // The script writes the three variables that sway sets for its children to descriptor
            // number fd as one space-separated line.
            script.write(R"(echo "$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK" >&)" + fd + '\n');
        }
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            // With the default size, this writes "output HEADLESS-1 resolution 1280x800 position 0
            // 0".
            const QByteArray resolution =
                QByteArray::number(m_size.width()) + 'x' + QByteArray::number(m_size.height());
            file.write("output HEADLESS-1 resolution " + resolution + " position 0 0\n");
            file.write("xwayland enable\n");
            file.write("exec sh " + script.fileName().toUtf8() + '\n');
        }
        // env -i starts sway with an empty environment that holds only these variables, so nothing
        // from the test's own session leaks in. The headless backend with the pixman renderer
        // needs no GPU or display, and WLR_LIBINPUT_NO_DEVICES lets sway start with no input
        // devices.
        QList<QByteArray> arguments{"env",
                                    "-i",
                                    "PATH=" + qgetenv("PATH"),
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "WLR_BACKENDS=headless",
                                    "WLR_LIBINPUT_NO_DEVICES=1",
                                    "WLR_RENDERER=pixman"};
        // The env settings come first, then the setpriv arguments when running as root, then sway
        // itself. setpriv therefore runs inside the environment that env built.
        return arguments + asUser + QList<QByteArray>{"sway", "--config", config.toUtf8()};
    });
    if (!m_compositor->isRunning()) {
        m_error = QStringLiteral("sway did not start: ") + m_compositor->error();
        return;
    }
    // "<wayland socket> <X display> <IPC socket>"; the X display is missing without XWayland.
    const QList<QByteArray> ready = m_compositor->readyLine().split(' ');
    // The Wayland socket name is relative to XDG_RUNTIME_DIR, so it is joined with the runtime
    // folder. The IPC socket is always the last field.
    m_waylandSocket = m_runtimeDir.filePath(QString::fromUtf8(ready.first()));
    m_ipcSocket = QString::fromUtf8(ready.last());
    // Splitting on single spaces keeps an empty middle field when DISPLAY was unset. The line
    // still has three fields in that case, so m_x11Display becomes empty.
    if (ready.size() == 3)
        m_x11Display = QString::fromUtf8(ready.at(1));
}

QProcessEnvironment SwayFixture::sessionEnvironment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
    environment.insert(QStringLiteral("DISPLAY"), m_x11Display);
    environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    return environment;
}

void SwayFixture::enterSession() const {
    const QProcessEnvironment environment = sessionEnvironment();
    // qputenv overwrites any value already set. DISPLAY is written even when it is empty.
    for (const QString& name : environment.keys())
        qputenv(name.toUtf8().constData(), environment.value(name).toUtf8());
}

bool SwayFixture::command(const QString& command) const {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("--socket"), m_ipcSocket, command});
    // Success needs swaymsg to finish within ten seconds, exit normally and return code 0.
    return swaymsg.waitForFinished(10000) && swaymsg.exitStatus() == QProcess::NormalExit &&
           swaymsg.exitCode() == 0;
}

QJsonDocument SwayFixture::query(const QString& type) const {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("--socket"), m_ipcSocket,
                                              QStringLiteral("--raw"), QStringLiteral("--type"), type});
    // --raw asks for the unformatted JSON reply. Any failure returns a null document, and so does
    // output that is not valid JSON.
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitStatus() != QProcess::NormalExit ||
        swaymsg.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(swaymsg.readAllStandardOutput());
}

} // namespace zaz::test
