#include "backend/KeychainHelper.h"

#include "backend/BackendLog.h"
#include "log/Log.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <atomic>
#include <memory>
#include <qt6keychain/keychain.h>
#include <vector>

namespace {

const QString kService = QStringLiteral("ZazizeRU");

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool secretServiceOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList names{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                            QStringLiteral("org.kde.kwalletd5")};
    for (const QString& name : names) {
        if (bus.interface()->isServiceRegistered(name).value())
            return true;
    }
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    if (!activatable.isValid())
        return false;
    for (const QString& name : names) {
        if (activatable.value().contains(name))
            return true;
    }
    return false;
}

// The settings file holds the tokens when no secret service exists, so it is kept owner-only.
void protectSettingsFile(QSettings& settings) {
    const QString path = settings.fileName();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void warnFallbackOnce() {
    static std::atomic_bool warned = false;
    if (!warned.exchange(true))
        zlog::warning(
            lcBackend(),
            QStringLiteral("⚠️ No secret service available; tokens are kept in the settings file, "
                           "readable by this user only"));
}

void saveInSettings(const QString& key, const QString& value) {
    warnFallbackOnce();
    QSettings settings;
    protectSettingsFile(settings);
    settings.setValue(key, value);
    settings.sync();
    protectSettingsFile(settings);
}

std::optional<QString> loadFromSettings(const QString& key) {
    QSettings settings;
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void removeFromSettings(const QString& key) {
    QSettings settings;
    if (!settings.contains(key))
        return;
    settings.remove(key);
    settings.sync();
}

template <typename JobType> QCoro::Task<std::unique_ptr<JobType, DeleteLater>> runJob(JobType* raw) {
    std::unique_ptr<JobType, DeleteLater> job(raw);
    job->setAutoDelete(false);
    auto finished = qCoro(job.get(), &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    co_return job;
}

QCoro::Task<bool> writeSecret(QString service, QString key, QString value) {
    auto* raw = new QKeychain::WritePasswordJob(service);
    raw->setKey(key);
    raw->setTextData(value);
    const auto job = co_await runJob(raw);
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<std::optional<QString>> readSecret(QString service, QString key) {
    auto* raw = new QKeychain::ReadPasswordJob(service);
    raw->setKey(key);
    const auto job = co_await runJob(raw);
    if (job->error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<> deleteSecret(QString service, QString key) {
    auto* raw = new QKeychain::DeletePasswordJob(service);
    raw->setKey(key);
    co_await runJob(raw);
}

QCoro::Task<> saveToken(QString key, QString token) {
    if (KeychainHelper::secretStoreAvailable() && co_await writeSecret(kService, key, token)) {
        // A copy left in the settings file from an earlier headless run must not outlive this.
        removeFromSettings(key);
        co_return;
    }
    saveInSettings(key, token);
}

QCoro::Task<std::optional<QString>> loadToken(QString key) {
    if (KeychainHelper::secretStoreAvailable()) {
        if (auto secret = co_await readSecret(kService, key))
            co_return secret;
    }
    co_return loadFromSettings(key);
}

} // namespace

bool KeychainHelper::secretStoreAvailable() {
    static const bool available = secretServiceOnBus();
    return available;
}

QCoro::Task<> KeychainHelper::saveJWT(QString token) {
    return saveToken(QString::fromLatin1(jwtKey), std::move(token));
}

QCoro::Task<std::optional<QString>> KeychainHelper::loadJWT() {
    return loadToken(QString::fromLatin1(jwtKey));
}

QCoro::Task<> KeychainHelper::saveRefreshToken(QString token) {
    return saveToken(QString::fromLatin1(refreshTokenKey), std::move(token));
}

QCoro::Task<std::optional<QString>> KeychainHelper::loadRefreshToken() {
    return loadToken(QString::fromLatin1(refreshTokenKey));
}

void KeychainHelper::saveEmail(const QString& email) {
    QSettings settings;
    settings.setValue(QString::fromLatin1(emailKey), email);
}

std::optional<QString> KeychainHelper::loadEmail() {
    return loadFromSettings(QString::fromLatin1(emailKey));
}

void KeychainHelper::deleteEmail() {
    removeFromSettings(QString::fromLatin1(emailKey));
}

QCoro::Task<> KeychainHelper::deleteJWT() {
    const QString jwt = QString::fromLatin1(jwtKey);
    const QString refresh = QString::fromLatin1(refreshTokenKey);
    removeFromSettings(jwt);
    removeFromSettings(refresh);
    // Every deletion is queued before the first await, so a login that follows at once writes
    // its new tokens after them, never before.
    std::vector<QCoro::Task<>> pending;
    if (secretStoreAvailable()) {
        pending.push_back(deleteSecret(kService, jwt));
        pending.push_back(deleteSecret(kService, refresh));
    }
    pending.push_back(cleanupOldKeychainEntries());
    for (auto& task : pending)
        co_await task;
}

QCoro::Task<> KeychainHelper::cleanupOldKeychainEntries() {
    if (!secretStoreAvailable())
        co_return;
    // Items of the older scheme can only be addressed by name; every outcome is ignored.
    const QStringList legacyServices{QStringLiteral("ZazizeRU.jwt"), QStringLiteral("vov.urozizid.ovu")};
    const QStringList legacyKeys{QString::fromLatin1(jwtKey), QString::fromLatin1(refreshTokenKey),
                                 QString::fromLatin1(emailKey)};
    std::vector<QCoro::Task<>> pending;
    for (const QString& service : legacyServices) {
        for (const QString& key : legacyKeys)
            pending.push_back(deleteSecret(service, key));
    }
    for (auto& task : pending)
        co_await task;
}
