/*
 * Decides which backend address the client uses, lets the user change it, and tracks what the
 * service reports about its health. choose ranks the command line, then the environment, then the
 * stored setting, then the built-in address. The constructor applies that choice to the client.
 * setServer stores or clears the setting, logs out of the old service and points the client at the
 * new one before checking health. runHealthCheck applies only the newest result, and setHealth
 * keeps a periodic recheck running while the service lacks a language model.
 */
#include "backend/BackendConnection.h"

#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/BackendAddress.h"
#include "backend/BackendLog.h"

#include <QSettings>

namespace {

// An empty stored string is treated like no setting, so a blank entry falls through to the
// built-in address.
std::optional<QString> storedSetting() {
    const QVariant value = QSettings().value(BackendConnection::kSettingKey);
    if (!value.isValid() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::variant<BackendConnection::Choice, QString>
BackendConnection::choose(const std::optional<QString>& commandLine,
                          const std::optional<QString>& environment, const QString& builtIn) {
    const std::pair<const std::optional<QString>*, std::pair<Source, const char*>> explicitSources[] = {
        {&commandLine, {Source::CommandLine, "--backend"}},
        {&environment, {Source::Environment, "ZAZ_BACKEND_URL"}},
    };
    // Only the first explicit source that holds a value is looked at. An invalid --backend is
    // reported as an error even when ZAZ_BACKEND_URL is valid.
    for (const auto& [value, origin] : explicitSources) {
        if (!*value)
            continue;
        const auto parsed = backendaddress::parse(**value);
        // The error names its origin, as in "--backend: A server address has no “?” or “#” part".
        if (!parsed.ok())
            return QString::fromLatin1(origin.second) + QStringLiteral(": ") + parsed.error;
        return Choice{parsed.url, origin.first};
    }
    if (const auto setting = storedSetting()) {
        const auto parsed = backendaddress::parse(*setting);
        if (parsed.ok())
            return Choice{parsed.url, Source::Setting};
        // A bad stored address is not fatal, unlike a bad explicit one: it is logged and the
        // built-in address is used.
        qCWarning(lcBackend).noquote()
            << QStringLiteral("⚠️ Ignoring the stored server address: ") + parsed.error;
    }
    // The built-in address is used as given, without going through parse.
    return Choice{builtIn, Source::BuiltIn};
}

BackendConnection::BackendConnection(BackendAPIClient* client, Choice choice, QString builtInUrl,
                                     QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_source(choice.source)
    , m_builtInUrl(std::move(builtInUrl)) {
    m_modelRecheck.setInterval(kModelRecheckMs);
    // The timer is started and stopped only by setHealth, so it repeats health checks just while
    // the model is missing.
    connect(&m_modelRecheck, &QTimer::timeout, this, &BackendConnection::checkHealth);
    if (m_client) {
        m_client->setBaseURL(choice.url);
        connect(m_client, &BackendAPIClient::baseURLChanged, this, &BackendConnection::urlChanged);
    }
    qCInfo(lcBackend).noquote() << QStringLiteral("🌐 Server: ") + choice.url;
}

void BackendConnection::setAuthManager(AuthManager* auth) {
    m_auth = auth;
}

QString BackendConnection::url() const {
    return m_client ? m_client->baseURL() : QString();
}

QString BackendConnection::serverSetting() const {
    return storedSetting().value_or(QString());
}

QString BackendConnection::lockedReason() const {
    switch (m_source) {
    case Source::CommandLine:
        return tr("Set by --backend when the program was started");
    case Source::Environment:
        return tr("Set by ZAZ_BACKEND_URL");
    case Source::Setting:
    case Source::BuiltIn:
        break;
    }
    return {};
}

QString BackendConnection::modelMissingText() const {
    return tr("Answers need a language model: see README, “A language model”");
}

QString BackendConnection::setServer(const QString& text) {
    if (!isEditable() || !m_client)
        return lockedReason();
    // Blank text means going back to the built-in address; the stored setting is then removed
    // rather than set to that address.
    QString chosen = m_builtInUrl;
    if (!text.trimmed().isEmpty()) {
        const auto parsed = backendaddress::parse(text);
        if (!parsed.ok())
            return parsed.error;
        chosen = parsed.url;
    }
    QSettings settings;
    if (text.trimmed().isEmpty())
        settings.remove(kSettingKey);
    else
        settings.setValue(kSettingKey, chosen);
    m_source = text.trimmed().isEmpty() ? Source::BuiltIn : Source::Setting;
    // When the address is unchanged, there is no logout and no health check, yet listeners still
    // hear of a possible change to the setting.
    if (chosen == m_client->baseURL()) {
        emit urlChanged(); // the stored setting may still have changed
        return {};
    }
    // The login's tokens belong to the old service; they are revoked there before requests move on.
    if (m_auth && m_auth->isAuthenticated())
        m_auth->logout();
    m_client->setBaseURL(chosen);
    qCInfo(lcBackend).noquote() << QStringLiteral("🌐 Server: ") + chosen;
    checkHealth();
    return {};
}

void BackendConnection::checkHealth() {
    runHealthCheck();
}

QCoro::Task<> BackendConnection::runHealthCheck() {
    // The coroutine resumes after the network wait, by which time this object or the client may be
    // gone. The guarded pointers let it notice that.
    QPointer<BackendConnection> self(this);
    QPointer<BackendAPIClient> client = m_client;
    if (!client)
        co_return;
    // Only the newest check counts: an answer from the address before a change is dropped.
    const int round = ++m_healthRound;
    const BackendAPIClient::ServiceHealth health = co_await client->fetchHealth();
    if (!self || round != m_healthRound)
        co_return;
    setHealth(health.healthy ? Health::Healthy : Health::Unreachable, health.modelStatus, health.modelName);
}

void BackendConnection::setHealth(Health health, const QString& modelStatus, const QString& modelName) {
    m_health = health;
    m_modelStatus = modelStatus;
    m_modelName = modelName;
    if (modelMissing())
        m_modelRecheck.start();
    else
        m_modelRecheck.stop();
    // Said once per change of what the service reports, not on every check.
    if (health == Health::Healthy && !modelStatus.isEmpty() && modelStatus != m_reportedModelStatus) {
        // An empty model status never updates the remembered one, so a service that stops
        // reporting its model causes no new log line.
        m_reportedModelStatus = modelStatus;
        if (modelMissing())
            qCWarning(lcBackend).noquote()
                << QStringLiteral("⚠️ The server has no language model; answers need one");
        else
            qCInfo(lcBackend).noquote() << QStringLiteral("✅ The server's language model: ") + modelName;
    }
    // Emitted after every applied check, even when nothing reported has changed.
    emit healthChanged();
}
