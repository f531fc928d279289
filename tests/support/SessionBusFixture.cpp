#include "tests/support/SessionBusFixture.h"

#include <QFile>
#include <cstdlib>

namespace zaz::test {

namespace {

// The session bus's own policy, without the machine's service folders.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

QByteArray writeConfig(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("session.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kConfig) != qint64(sizeof(kConfig) - 1))
        return {};
    return QFile::encodeName(path);
}

} // namespace

SessionBusFixture::SessionBusFixture()
    : m_daemon([config = writeConfig(m_configDir)](const QByteArray& fd) -> QList<QByteArray> {
        // The daemon prints its address once it accepts connections.
        return {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=" + fd};
    }) {
    if (!m_daemon.isRunning())
        return;
    m_address = QString::fromUtf8(m_daemon.readyLine());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readyLine().constData(), 1);
}

} // namespace zaz::test
