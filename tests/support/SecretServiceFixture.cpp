/*
 * Runs gnome-keyring-daemon's secrets component in a private runtime folder and reads secrets back
 * over the Secret Service D-Bus interface. The constructor starts the daemon, gives it a password
 * on its input and waits until the "default" alias names a collection. lookup() searches items by
 * attributes, opens a plain session, and returns the stored value of the first unlocked match.
 * Every call goes to this process's session bus; the fixture does not choose that bus.
 */
#include "tests/support/SecretServiceFixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace zaz::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

QDBusMessage callService(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // Blocks up to 5 s per call. A failure comes back as an error message, which callers detect by
    // its type.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// The login keyring exists, is unlocked and is what new secrets go to.
bool defaultCollectionReady() {
    const QDBusMessage alias = callService(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"),
                                           {QStringLiteral("default")});
    // ReadAlias answers "/" when no collection has that alias, so only a real object path counts
    // as ready.
    return alias.type() == QDBusMessage::ReplyMessage && !alias.arguments().isEmpty() &&
           alias.arguments().constFirst().value<QDBusObjectPath>().path() != QLatin1String("/");
}

} // namespace

SecretServiceFixture::SecretServiceFixture() {
    // Registers the map type so that QVariant::fromValue(attributes) is marshalled as a
    // string-to-string dictionary for SearchItems.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The XDG base directory rules expect the runtime folder to be reachable by its owner only.
    QFile::setPermissions(m_runtimeDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    m_daemon.setProcessEnvironment(environment);
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // Should the test die, the daemon goes with it.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With a password on its input, the daemon makes the login keyring and unlocks it.
    m_daemon.start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // Closing the write channel ends the daemon's input after the password.
    m_daemon.write("zazizeru-test-keyring");
    m_daemon.closeWriteChannel();
    // The wait ends early if the daemon exits. The state check after it catches both a timeout and
    // an early exit.
    if (!QTest::qWaitFor([this] { return m_daemon.state() != QProcess::Running || defaultCollectionReady(); },
                         15000) ||
        m_daemon.state() != QProcess::Running)
        m_error = QStringLiteral("gnome-keyring-daemon did not offer an unlocked login keyring");
}

SecretServiceFixture::~SecretServiceFixture() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    // Sends SIGTERM first and uses SIGKILL only if the daemon has not ended after 5 s.
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(2000);
}

std::optional<QByteArray> SecretServiceFixture::lookup(const QMap<QString, QString>& attributes) const {
    const QDBusMessage found = callService(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                                           {QVariant::fromValue(attributes)});
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        return std::nullopt;
    // SearchItems answers with the unlocked items first and the locked ones second; only the
    // unlocked list is used.
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().constFirst());
    if (unlocked.isEmpty())
        return std::nullopt;

    // The "plain" algorithm takes an empty input and sends secrets unencrypted. The session's path
    // is the second output.
    const QDBusMessage session =
        callService(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                    {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() < 2)
        return std::nullopt;
    const QDBusObjectPath sessionPath = session.arguments().at(1).value<QDBusObjectPath>();
    const QDBusMessage secret =
        callService(unlocked.first().path(), QStringLiteral("org.freedesktop.Secret.Item"),
                    QStringLiteral("GetSecret"), {QVariant::fromValue(sessionPath)});
    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty())
        return std::nullopt;
    // The secret is a structure of session path, parameters, value and content type. Only the
    // value is returned, for the first matching item.
    const QDBusArgument structure = secret.arguments().constFirst().value<QDBusArgument>();
    QDBusObjectPath from;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    structure.beginStructure();
    structure >> from >> parameters >> value >> contentType;
    structure.endStructure();
    return value;
}

} // namespace zaz::test
