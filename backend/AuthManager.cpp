/*
 * Keeps the signed-in state and drives the login flows against BackendAPIClient and
 * KeychainHelper. The constructor starts checkStoredAuth. It restores a stored access token
 * through getMe, and on a 401 it refreshes once and asks again. Each coroutine holds a QPointer to
 * itself and returns right after any co_await once the object is gone. The state setters emit
 * their change signal only when a value really changes, and signOut routes both logout and session
 * expiry through the same clearing steps.
 */
#include "backend/AuthManager.h"

#include "backend/BackendAPIClient.h"
#include "backend/BackendLog.h"
#include "backend/KeychainHelper.h"

#include <QSettings>
#include <QUuid>

// m_client may be null. The connection and every flow then skip the backend.
AuthManager::AuthManager(BackendAPIClient* client, QObject* parent)
    : QObject(parent)
    , m_client(client) {
    // Only a login in force can expire: during the launch restore, a refused refresh simply
    // ends on the login form.
    if (m_client)
        connect(m_client, &BackendAPIClient::sessionExpired, this, [this] {
            if (m_isAuthenticated)
                expireSession();
        });
    // The task is not awaited. It runs until its first suspension and then continues from the
    // event loop.
    checkStoredAuth();
}

// Stored in QSettings under KeychainHelper::deviceIdKey. The first call writes an uppercase,
// brace-less UUID, and later calls return that same string.
QString AuthManager::deviceID() {
    QSettings settings;
    const QString key = QString::fromLatin1(KeychainHelper::deviceIdKey);
    const QString stored = settings.value(key).toString();
    if (!stored.isEmpty())
        return stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(key, created);
    return created;
}

QCoro::Task<> AuthManager::checkStoredAuth() {
    QPointer<AuthManager> self(this);
    const std::optional<QString> stored = co_await KeychainHelper::loadJWT();
    // The keychain read can outlast this object.
    if (!self)
        co_return;
    if (!stored || !m_client) {
        setLoading(false);
        co_return;
    }

    // Cached first, so that requests made during the restore carry the stored token.
    BackendAPIClient::setCachedJWT(*stored);
    const auto profile = co_await m_client->getMe(*stored);
    if (!self)
        co_return;
    if (profile) {
        // Signing in also ends the loading state, so the views switch straight from the splash to
        // signed-in.
        setSignedIn(profile.value().email, profile.value().username);
        setLoading(false);
        qCInfo(lcBackend).noquote() << QStringLiteral("✅ Auth restored for ") + profile.value().email;
        co_return;
    }

    // Only the in-memory token is dropped on failure: the stored ones stay for the next launch.
    if (profile.error().code() != 401) {
        qCWarning(lcBackend).noquote()
            << QStringLiteral("⚠️ Stored JWT invalid, clearing: ") + profile.error().description();
        BackendAPIClient::clearCachedJWT();
        setLoading(false);
        co_return;
    }

    qCWarning(lcBackend).noquote() << QStringLiteral("⚠️ JWT expired, attempting silent refresh...");
    // If the refresh is refused, the client also emits sessionExpired. The handler in the
    // constructor ignores it here because m_isAuthenticated is still false.
    const bool refreshed = co_await m_client->refreshIfPossible();
    if (!self)
        co_return;
    // The refresh stores its new access token in the client's cache, so the token is read from
    // there.
    const std::optional<QString> renewed = BackendAPIClient::cachedJWT();
    if (!refreshed || !renewed || !m_client) {
        qCWarning(lcBackend).noquote()
            << QStringLiteral("⚠️ Silent refresh failed, user must log in again");
        BackendAPIClient::clearCachedJWT();
        setLoading(false);
        co_return;
    }

    // The profile is fetched again with the renewed token. A second failure is not retried.
    const auto again = co_await m_client->getMe(*renewed);
    if (!self)
        co_return;
    if (!again) {
        qCWarning(lcBackend).noquote()
            << QStringLiteral("⚠️ Post-refresh getMe failed, clearing auth: ") +
                   again.error().description();
        BackendAPIClient::clearCachedJWT();
        setLoading(false);
        co_return;
    }
    setSignedIn(again.value().email, again.value().username);
    setLoading(false);
    qCInfo(lcBackend).noquote() << QStringLiteral("✅ Auth restored after silent refresh for ") +
                                       again.value().email;
}

QCoro::Task<ApiResult<void>> AuthManager::login(QString email, QString password) {
    QPointer<AuthManager> self(this);
    // Returns a BackendError without touching any state.
    if (!m_client)
        co_return BackendAPIClient::makeError(tr("No backend client"));
    // The device identifier goes with every login, so the service sees the same installation each
    // time.
    const auto reply = co_await m_client->login(email, password, deviceID());
    if (!reply)
        co_return reply.error();
    // Tokens are stored before the state changes, so anything reacting to isAuthenticatedChanged
    // finds them cached.
    co_await storeLogin(reply.value().accessToken, reply.value().refreshToken, reply.value().email);
    // If this object is gone, the tokens are stored but no state is set, and success is still
    // returned.
    if (!self)
        co_return ApiResult<void>{};
    setSignedIn(reply.value().email, reply.value().username);
    // Clears a message left by an earlier expiry.
    setSignOutMessage({});
    qCInfo(lcBackend).noquote() << QStringLiteral("✅ Logged in as ") + reply.value().email;
    co_return ApiResult<void>{};
}

QCoro::Task<ApiResult<void>> AuthManager::signup(QString email, QString username, QString password) {
    QPointer<AuthManager> self(this);
    if (!m_client)
        co_return BackendAPIClient::makeError(tr("No backend client"));
    const auto reply = co_await m_client->signup(email, username, password, deviceID());
    if (!reply)
        co_return reply.error();
    co_await storeLogin(reply.value().accessToken, reply.value().refreshToken, reply.value().email);
    if (!self)
        co_return ApiResult<void>{};
    setSignedIn(reply.value().email, reply.value().username);
    setSignOutMessage({});
    qCInfo(lcBackend).noquote()
        << QStringLiteral("✅ Signed up as %1 (@%2)").arg(reply.value().email, username);
    co_return ApiResult<void>{};
}

QCoro::Task<> AuthManager::storeLogin(QString accessToken, QString refreshToken, QString email) {
    // The in-memory token is set first, so it can be used even before the keychain writes finish.
    BackendAPIClient::setCachedJWT(accessToken);
    KeychainHelper::saveEmail(email);
    co_await KeychainHelper::saveJWT(accessToken);
    // An empty refresh token from the service leaves the stored one as it is.
    if (!refreshToken.isEmpty())
        co_await KeychainHelper::saveRefreshToken(refreshToken);
}

void AuthManager::logout() {
    signOut();
    qCInfo(lcBackend).noquote() << QStringLiteral("👋 Logged out");
}

void AuthManager::expireSession() {
    // The message is in place before the state changes, so the form shows it from the start.
    setSignOutMessage(tr("Session expired. Please log in again."));
    // signOut leaves signOutMessage alone, so the message set above survives it.
    signOut();
    qCWarning(lcBackend).noquote() << QStringLiteral("⚠️ Session expired for good; signed out");
}

void AuthManager::signOut() {
    // The token in force is taken (or its read queued) before anything is cleared, so the
    // server revokes the right one.
    revoke(m_client, BackendAPIClient::cachedJWT());

    // The stored refresh token is not deleted here, only the access token and the email.
    BackendAPIClient::clearCachedJWT();
    KeychainHelper::deleteJWT();
    KeychainHelper::deleteEmail();
    // Leaving the signed-in state is what stops and saves a live interview.
    setAuthenticated(false);
    setUser(QString(), QString());
}

// Static, with a QPointer to the client, so the revocation can finish after this manager is gone
// and stops quietly if the client is gone.
QCoro::Task<> AuthManager::revoke(QPointer<BackendAPIClient> client, std::optional<QString> token) {
    if (!token)
        token = co_await KeychainHelper::loadJWT();
    if (token && client)
        co_await client->logout(*token); // outcome ignored, including a server that cannot be reached
}

// The user is set before the flag, so the views find the name and email already in place when
// isAuthenticated turns true.
void AuthManager::setSignedIn(const QString& email, const QString& username) {
    setUser(email, username);
    setAuthenticated(true);
}

void AuthManager::setSignOutMessage(const QString& message) {
    if (m_signOutMessage == message)
        return;
    m_signOutMessage = message;
    emit signOutMessageChanged();
}

void AuthManager::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AuthManager::setAuthenticated(bool authenticated) {
    if (m_isAuthenticated == authenticated)
        return;
    m_isAuthenticated = authenticated;
    emit isAuthenticatedChanged();
}

void AuthManager::setUser(const QString& email, const QString& username) {
    // Each field has its own signal and emits only when it changes.
    if (m_userEmail != email) {
        m_userEmail = email;
        emit userEmailChanged();
    }
    if (m_username != username) {
        m_username = username;
        emit usernameChanged();
    }
}
