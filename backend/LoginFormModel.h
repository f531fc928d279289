#pragma once

#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>

class ApiError;

// The state and rules of the login form: its fields, validation, the live username check, the
// reset mail and the wording of failures. The view only binds to it.
class LoginFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthManager* authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(BackendAPIClient* client READ client WRITE setClient NOTIFY clientChanged)

    Q_PROPERTY(bool isSignupMode READ isSignupMode NOTIFY isSignupModeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(
        QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY confirmPasswordChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString infoMessage READ infoMessage NOTIFY infoMessageChanged)
    Q_PROPERTY(bool isSendingReset READ isSendingReset NOTIFY isSendingResetChanged)
    Q_PROPERTY(UsernameStatus usernameStatus READ usernameStatus NOTIFY usernameStatusChanged)
    // With Invalid: the rule the name breaks, as the service words it.
    Q_PROPERTY(QString usernameRule READ usernameRule NOTIFY usernameStatusChanged)

    // The second step of "Forgot password?": the code from the mail and a new password.
    Q_PROPERTY(bool isResetStep READ isResetStep NOTIFY isResetStepChanged)
    Q_PROPERTY(QString resetCode READ resetCode WRITE setResetCode NOTIFY resetCodeChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
    Q_PROPERTY(QString confirmNewPassword READ confirmNewPassword WRITE setConfirmNewPassword NOTIFY
                   confirmNewPasswordChanged)
    Q_PROPERTY(bool isResettingPassword READ isResettingPassword NOTIFY isResettingPasswordChanged)
    Q_PROPERTY(bool newPasswordLongEnough READ newPasswordLongEnough NOTIFY formChanged)
    Q_PROPERTY(bool newPasswordsMatch READ newPasswordsMatch NOTIFY formChanged)
    Q_PROPERTY(bool canSubmitReset READ canSubmitReset NOTIFY formChanged)

    Q_PROPERTY(bool passwordLongEnough READ passwordLongEnough NOTIFY formChanged)
    Q_PROPERTY(bool passwordsMatch READ passwordsMatch NOTIFY formChanged)
    Q_PROPERTY(bool isFormValid READ isFormValid NOTIFY formChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY formChanged)

public:
    enum class UsernameStatus { Idle, TooShort, Checking, Available, Taken, Invalid };
    Q_ENUM(UsernameStatus)

    // Waits out the pause before a username check. Tests replace it to decide when the pause ends.
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr std::chrono::milliseconds usernameCheckDelay{600};
    // Reset codes are a few dozen characters; anything this long was pasted by mistake.
    static constexpr qsizetype maxResetCodeLength = 512;

    explicit LoginFormModel(QObject* parent = nullptr);
    LoginFormModel(AuthManager* auth, BackendAPIClient* client, QObject* parent = nullptr);
    ~LoginFormModel() override;

    AuthManager* authManager() const { return m_auth; }
    void setAuthManager(AuthManager* auth);
    BackendAPIClient* client() const { return m_client; }
    void setClient(BackendAPIClient* client);
    void setDelay(Delay delay);

    bool isSignupMode() const { return m_isSignupMode; }
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString username() const { return m_username; }
    void setUsername(const QString& username);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    QString confirmPassword() const { return m_confirmPassword; }
    void setConfirmPassword(const QString& confirmPassword);
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    QString infoMessage() const { return m_infoMessage; }
    bool isSendingReset() const { return m_isSendingReset; }
    UsernameStatus usernameStatus() const { return m_usernameStatus; }
    QString usernameRule() const { return m_usernameRule; }

    bool isResetStep() const { return m_isResetStep; }
    QString resetCode() const { return m_resetCode; }
    void setResetCode(const QString& code);
    QString newPassword() const { return m_newPassword; }
    void setNewPassword(const QString& password);
    QString confirmNewPassword() const { return m_confirmNewPassword; }
    void setConfirmNewPassword(const QString& password);
    bool isResettingPassword() const { return m_isResettingPassword; }
    bool newPasswordLongEnough() const;
    bool newPasswordsMatch() const;
    bool canSubmitReset() const;

    bool passwordLongEnough() const;
    bool passwordsMatch() const;
    bool isFormValid() const;
    bool canSubmit() const { return isFormValid() && !m_isLoading; }

    // The short message shown for a failed login or signup.
    static QString friendlyError(const QString& description);
    static QString friendlyError(const ApiError& error);
    // The address format the reset mail asks for.
    static bool isPlausibleEmail(const QString& email);

    // A tab: sets the mode and clears the error; a link: toggles it and clears both messages.
    Q_INVOKABLE void selectMode(bool signup);
    Q_INVOKABLE void toggleMode();
    Q_INVOKABLE void submit();
    // Asks for the reset mail, then moves on to the step that takes its code.
    Q_INVOKABLE void requestPasswordReset();
    // Sets the new password with the code; back to Log In when it worked, the fields kept when not.
    Q_INVOKABLE void submitPasswordReset();
    // "Back to Log In" from the reset step.
    Q_INVOKABLE void leaveResetStep();
    // Wakes a sleeping backend before the user submits; the outcome is ignored.
    Q_INVOKABLE void wakeBackend();

signals:
    void authManagerChanged();
    void clientChanged();
    void isSignupModeChanged();
    void emailChanged();
    void usernameChanged();
    void passwordChanged();
    void confirmPasswordChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void infoMessageChanged();
    void isSendingResetChanged();
    void usernameStatusChanged();
    void isResetStepChanged();
    void resetCodeChanged();
    void newPasswordChanged();
    void confirmNewPasswordChanged();
    void isResettingPasswordChanged();
    void formChanged();

private:
    using CancelFlag = std::shared_ptr<bool>;

    // A sign-out the user did not ask for (an expired session) is explained on the form.
    void showSignOutMessage();
    void setSignupMode(bool signup);
    void resetSignupState();
    void triggerUsernameCheck();
    void cancelUsernameCheck();
    void setUsernameStatus(UsernameStatus status, const QString& rule = {});
    void setResetStep(bool reset);
    void setResettingPassword(bool resetting);
    static bool setText(QString& field, const QString& value);
    void setLoading(bool loading);
    void setErrorMessage(const QString& message);
    void setInfoMessage(const QString& message);
    void setSendingReset(bool sending);

    QCoro::Task<> runUsernameCheck(QString username, CancelFlag cancelled);
    QCoro::Task<> runSubmit(bool signup, QString email, QString username, QString password);
    QCoro::Task<> runPasswordReset(QString email);
    QCoro::Task<> runNewPassword(QString code, QString password);
    static QCoro::Task<> pingHealth(QPointer<BackendAPIClient> client);

    QPointer<AuthManager> m_auth;
    QPointer<BackendAPIClient> m_client;
    Delay m_delay;

    bool m_isSignupMode = false;
    QString m_email;
    QString m_username;
    QString m_password;
    QString m_confirmPassword;
    bool m_isLoading = false;
    QString m_errorMessage;
    QString m_infoMessage;
    bool m_isSendingReset = false;
    UsernameStatus m_usernameStatus = UsernameStatus::Idle;
    QString m_usernameRule;
    CancelFlag m_pendingUsernameCheck;
    bool m_isResetStep = false;
    QString m_resetCode;
    QString m_newPassword;
    QString m_confirmNewPassword;
    bool m_isResettingPassword = false;
};
