/*
 * Decides once per process, over the session bus and without blocking, whether a secret service
 * exists, and routes each token read and write by that answer: to the secret store through
 * keychain jobs, or to an owner-only settings file when there is no store or it refuses a write.
 * Making that decision also moves tokens left in the settings file into the store, and callers get
 * the answer only after the move. Every store operation runs its job through runJob. The e-mail
 * bypasses all of this and lives in plain settings.
 */
#include "backend/KeychainHelper.h"

#include "backend/BackendLog.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSettings>
#include <atomic>
#include <memory>
#include <qt6keychain/keychain.h>
#include <vector>

namespace {

const QString kService = QStringLiteral("ZazizeRU");

// Jobs are freed with deleteLater rather than delete, so the deletion happens back in the event
// loop.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Any one of these names on the bus counts as a secret service.
const QStringList kSecretServices{QStringLiteral("org.freedesktop.secrets"),
                                  QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5")};

// The names on the bus, running or startable, asked for without blocking.
QCoro::Task<QStringList> busNames(QDBusConnection bus, QString method) {
    const QDBusMessage reply = co_await bus.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method));
    // A failed call or a reply without arguments gives an empty list, which counts as no service.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return {};
    co_return reply.arguments().constFirst().toStringList();
}

QCoro::Task<bool> secretServiceOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is asked and the answer is no.
    if (!bus.isConnected())
        co_return false;
    QStringList names = co_await busNames(bus, QStringLiteral("ListNames"));
    // Activatable names count too, so a service the bus would start on demand is found while it is
    // not yet running.
    names += co_await busNames(bus, QStringLiteral("ListActivatableNames"));
    for (const QString& service : kSecretServices) {
        if (names.contains(service))
            co_return true;
    }
    co_return false;
}

// The settings file holds the tokens when no secret service exists, so it is kept owner-only.
void protectSettingsFile(QSettings& settings) {
    const QString path = settings.fileName();
    // An empty file is made first so its permissions can be set before any token is written into
    // it.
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
        qCWarning(lcBackend).noquote()
            << QStringLiteral("⚠️ No secret service available; tokens are kept in the settings file, "
                              "readable by this user only");
}

void saveInSettings(const QString& key, const QString& value) {
    warnFallbackOnce();
    QSettings settings;
    protectSettingsFile(settings);
    settings.setValue(key, value);
    settings.sync();
    // Applied again after sync, so the file as written to disk also ends up owner-only.
    protectSettingsFile(settings);
}

std::optional<QString> loadFromSettings(const QString& key) {
    QSettings settings;
    const QVariant value = settings.value(key);
    // Only a missing key gives nothing; a stored empty string is returned as a value.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void removeFromSettings(const QString& key) {
    QSettings settings;
    // Nothing is synced when the key is absent.
    if (!settings.contains(key))
        return;
    settings.remove(key);
    settings.sync();
}

template <typename JobType> QCoro::Task<std::unique_ptr<JobType, DeleteLater>> runJob(JobType* raw) {
    std::unique_ptr<JobType, DeleteLater> job(raw);
    // Auto-deletion is off so the job outlives its finished signal and error() and textData() can
    // still be read; the returned pointer owns it.
    job->setAutoDelete(false);
    // The wait on finished is set up before start(), so a job that finishes at once is not missed.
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
    // Any job error, a missing item included, gives nothing, which loadToken treats as not stored.
    if (job->error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<> deleteSecret(QString service, QString key) {
    auto* raw = new QKeychain::DeletePasswordJob(service);
    raw->setKey(key);
    // The outcome is not checked.
    co_await runJob(raw);
}

// The settings file receives the token when there is no store or the store refuses the write.
QCoro::Task<> saveToken(QString key, QString token) {
    const bool storeAvailable = co_await KeychainHelper::secretStoreAvailable();
    if (storeAvailable) {
        const bool written = co_await writeSecret(kService, key, token);
        if (written) {
            // A copy left in the settings file from an earlier headless run must not outlive this.
            removeFromSettings(key);
            co_return;
        }
    }
    saveInSettings(key, token);
}

// The settings file is read when there is no store or the store has no readable item.
QCoro::Task<std::optional<QString>> loadToken(QString key) {
    const bool storeAvailable = co_await KeychainHelper::secretStoreAvailable();
    if (storeAvailable) {
        std::optional<QString> secret = co_await readSecret(kService, key);
        if (secret)
            co_return secret;
    }
    co_return loadFromSettings(key);
}

const QStringList kTokenKeys{QString::fromLatin1(KeychainHelper::jwtKey),
                             QString::fromLatin1(KeychainHelper::refreshTokenKey)};

// Tokens kept in the settings file while there was no secret store go into the store now, and
// leave the file once they are safely there.
QCoro::Task<> moveFallbackTokensToTheStore() {
    bool moved = false;
    for (const QString& key : kTokenKeys) {
        const std::optional<QString> token = loadFromSettings(key);
        if (!token)
            continue;
        // writeSecret is called directly because this runs inside the very decision that saveToken
        // would wait for.
        const bool written = co_await writeSecret(kService, key, *token);
        // The first refused write stops the move: keys already moved are gone from the file, while
        // this key and any later one stay.
        if (!written) {
            qCWarning(lcBackend).noquote()
                << QStringLiteral("⚠️ The secret store refused the stored login; it stays in the "
                                  "settings file");
            co_return;
        }
        removeFromSettings(key);
        moved = true;
    }
    if (moved)
        qCInfo(lcBackend).noquote() << QStringLiteral(
            "🔐 Moved the stored login from the settings file into the secret store");
}

QCoro::Task<> decideSecretStore(std::shared_ptr<QPromise<bool>> promise) {
    const bool available = co_await secretServiceOnBus();
    if (available)
        co_await moveFallbackTokensToTheStore();
    // The answer is published only after the move, so no caller reads or writes tokens while it
    // runs.
    promise->addResult(available);
    promise->finish();
}

} // namespace

QCoro::Task<bool> KeychainHelper::secretStoreAvailable() {
    // The static is initialised once; the lambda starts decideSecretStore, returns its future at
    // once, and the shared promise stays alive with that running task. Each caller then awaits the
    // same future.
    static const QFuture<bool> decision = [] {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> future = promise->future();
        decideSecretStore(promise);
        return future;
    }();
    co_return co_await decision;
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

// The e-mail goes straight into the settings store, never into the secret store.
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
    // The settings copies are removed first and at once, whatever the store decision is.
    removeFromSettings(jwt);
    removeFromSettings(refresh);
    // Every deletion is queued before a login that follows at once can write its new tokens: the
    // store was decided at launch (awaiting that decision does not suspend), and the deletions
    // start before anything else is awaited.
    std::vector<QCoro::Task<>> pending;
    const bool storeAvailable = co_await secretStoreAvailable();
    if (storeAvailable) {
        pending.push_back(deleteSecret(kService, jwt));
        pending.push_back(deleteSecret(kService, refresh));
    }
    pending.push_back(cleanupOldKeychainEntries());
    // The tasks began running when they were created; awaiting them in turn only waits until all
    // have ended.
    for (auto& task : pending)
        co_await task;
}

QCoro::Task<> KeychainHelper::cleanupOldKeychainEntries() {
    const bool storeAvailable = co_await secretStoreAvailable();
    if (!storeAvailable)
        co_return;
    // Items of the older scheme can only be addressed by name; every outcome is ignored.
    const QStringList legacyServices{QStringLiteral("ZazizeRU.jwt"), QStringLiteral("vov.urozizid.ovu")};
    const QStringList legacyKeys{QString::fromLatin1(jwtKey), QString::fromLatin1(refreshTokenKey),
                                 QString::fromLatin1(emailKey)};
    // Two old service names times three keys start six deletions together.
    std::vector<QCoro::Task<>> pending;
    for (const QString& service : legacyServices) {
        for (const QString& key : legacyKeys)
            pending.push_back(deleteSecret(service, key));
    }
    for (auto& task : pending)
        co_await task;
}
