#pragma once

#include "backend/ApiResult.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class BackendAPIClient;

// Owns the login state of the process: restores a stored login at launch (refreshing an expired
// token silently), logs in, signs up and logs out, and publishes the state the views follow.
class AuthManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(QString username READ username NOTIFY usernameChanged)
    // Why the user was signed out without asking for it; empty otherwise.
    Q_PROPERTY(QString signOutMessage READ signOutMessage NOTIFY signOutMessageChanged)
public:
    // Starts the launch restore at once; isLoading stays true until it ends.
    explicit AuthManager(BackendAPIClient* client, QObject* parent = nullptr);

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    QString userEmail() const { return m_userEmail; }
    QString username() const { return m_username; }
    QString signOutMessage() const { return m_signOutMessage; }

    // The installation's identifier, created on first use and kept for good.
    static QString deviceID();

    // Failures reach the caller unchanged and leave the state as it was.
    QCoro::Task<ApiResult<void>> login(QString email, QString password);
    QCoro::Task<ApiResult<void>> signup(QString email, QString username, QString password);

    // Clears the local login at once; the server is told in the background.
    Q_INVOKABLE void logout();
    // The service refused to renew the login: signed out as by logout, with a message for the form.
    void expireSession();

signals:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void userEmailChanged();
    void usernameChanged();
    void signOutMessageChanged();

private:
    void signOut();
    void setSignOutMessage(const QString& message);
    QCoro::Task<> checkStoredAuth();
    static QCoro::Task<> revoke(QPointer<BackendAPIClient> client, std::optional<QString> token);
    // Keeps a new login's tokens. Static: a login finishes storing them even when this object has
    // gone while the service answered.
    static QCoro::Task<> storeLogin(QString accessToken, QString refreshToken, QString email);
    void setSignedIn(const QString& email, const QString& username);
    void setLoading(bool loading);
    void setAuthenticated(bool authenticated);
    void setUser(const QString& email, const QString& username);

    QPointer<BackendAPIClient> m_client;
    bool m_isAuthenticated = false;
    bool m_isLoading = true;
    QString m_userEmail;
    QString m_username;
    QString m_signOutMessage;
};
