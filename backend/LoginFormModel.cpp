/*
 * Backs the login view: it holds what is typed for logging in, signing up and resetting a
 * password, checks it, and starts the matching AuthManager or BackendAPIClient call as a
 * coroutine. Each such call runs on its own; it keeps a QPointer to this object and writes its
 * outcome back only while the object still exists. The name typed for a new account is checked
 * against the service after a pause, and a shared flag per check lets a newer edit void an older
 * one. Setters of fields and flags that the form's checks read also emit formChanged; the messages
 * do not.
 */
#include "backend/LoginFormModel.h"

#include "backend/BackendError.h"
#include "backend/ErrorKind.h"
#include "text/GraphemeText.h"

#include <QCoro/QCoroTimer>
#include <QRegularExpression>

namespace {

// The default pause: a timer sleep, replaceable through setDelay.
QCoro::Task<> timerDelay(std::chrono::milliseconds pause) {
    co_await QCoro::sleepFor(pause);
}

} // namespace

LoginFormModel::LoginFormModel(QObject* parent)
    : LoginFormModel(nullptr, nullptr, parent) {}

LoginFormModel::LoginFormModel(AuthManager* auth, BackendAPIClient* client, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_client(client)
    , m_delay(timerDelay) {
    // A sign-out message left by the auth manager shows as the first error; with no manager
    // nothing shows.
    showSignOutMessage();
}

LoginFormModel::~LoginFormModel() {
    // Flags any check still running, so it drops its answer.
    cancelUsernameCheck();
}

void LoginFormModel::setAuthManager(AuthManager* auth) {
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authManagerChanged();
    showSignOutMessage();
}

void LoginFormModel::showSignOutMessage() {
    if (m_auth && !m_auth->signOutMessage().isEmpty())
        setErrorMessage(m_auth->signOutMessage());
}

void LoginFormModel::setClient(BackendAPIClient* client) {
    if (m_client == client)
        return;
    m_client = client;
    emit clientChanged();
}

void LoginFormModel::setDelay(Delay delay) {
    // An empty function brings back the timer pause, so the delay is never left unset.
    m_delay = delay ? std::move(delay) : Delay(timerDelay);
}

void LoginFormModel::setEmail(const QString& email) {
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
    emit formChanged();
}

void LoginFormModel::setUsername(const QString& username) {
    if (m_username == username)
        return;
    m_username = username;
    emit usernameChanged();
    emit formChanged();
    // Each edit of the name starts a new check, voiding the one before.
    triggerUsernameCheck();
}

void LoginFormModel::setPassword(const QString& password) {
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    emit formChanged();
}

void LoginFormModel::setConfirmPassword(const QString& confirmPassword) {
    if (m_confirmPassword == confirmPassword)
        return;
    m_confirmPassword = confirmPassword;
    emit confirmPasswordChanged();
    emit formChanged();
}

bool LoginFormModel::passwordLongEnough() const {
    return graphemetext::count(m_password) >= 6;
}

bool LoginFormModel::passwordsMatch() const {
    // An empty confirmation never matches, even against an empty password.
    return !m_confirmPassword.isEmpty() && m_password == m_confirmPassword;
}

// Signing up also needs the name reported Available, so the form stays invalid while a check is
// pending, after a failed one, or for a taken name.
bool LoginFormModel::isFormValid() const {
    if (!m_isSignupMode)
        return !m_email.trimmed().isEmpty() && !m_password.isEmpty();
    return !m_email.trimmed().isEmpty() && !m_username.trimmed().isEmpty() && passwordLongEnough() &&
           passwordsMatch() && m_usernameStatus == UsernameStatus::Available;
}

// A text that no phrase names is returned unchanged.
QString LoginFormModel::friendlyError(const QString& description) {
    const std::optional<ErrorKind> kind = errorkind::fromText(description);
    return kind ? errorkind::formText(*kind) : description;
}

// Example: a transport failure of kind CannotFindHost whose text matches no phrase maps to
// Unreachable, and the form shows the plain no-connection line; a cancelled request gets the same
// line through NetworkFailure.
QString LoginFormModel::friendlyError(const ApiError& error) {
    const QString description = error.description();
    if (const std::optional<ErrorKind> kind = errorkind::fromText(description))
        return errorkind::formText(*kind);
    if (!error.isTransport())
        return description;
    // The network layer's own wording ("Operation canceled", "Host x not found") means little to
    // a person, so a transport failure the phrases do not name is worded by its kind.
    return errorkind::formText(errorkind::fromTransport(error.transport()));
}

bool LoginFormModel::isPlausibleEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(email).hasMatch();
}

// Unlike toggleMode, choosing a mode leaves the info message standing.
void LoginFormModel::selectMode(bool signup) {
    setResetStep(false);
    setSignupMode(signup);
    setErrorMessage({});
    resetSignupState();
}

void LoginFormModel::toggleMode() {
    setResetStep(false);
    setSignupMode(!m_isSignupMode);
    setErrorMessage({});
    setInfoMessage({});
    resetSignupState();
}

void LoginFormModel::setSignupMode(bool signup) {
    if (m_isSignupMode == signup)
        return;
    m_isSignupMode = signup;
    emit isSignupModeChanged();
    emit formChanged();
}

// Email and password are kept across modes; only the sign-up fields and the name's status are
// cleared.
void LoginFormModel::resetSignupState() {
    // Clearing the name must not start a check of its own, so the fields are set directly.
    cancelUsernameCheck();
    if (!m_username.isEmpty()) {
        m_username.clear();
        emit usernameChanged();
    }
    if (!m_confirmPassword.isEmpty()) {
        m_confirmPassword.clear();
        emit confirmPasswordChanged();
    }
    setUsernameStatus(UsernameStatus::Idle);
    emit formChanged();
}

void LoginFormModel::cancelUsernameCheck() {
    if (m_pendingUsernameCheck) {
        *m_pendingUsernameCheck = true;
        m_pendingUsernameCheck.reset();
    }
}

void LoginFormModel::triggerUsernameCheck() {
    const QString trimmed = m_username.trimmed();
    cancelUsernameCheck();
    // Names under three after trimming send no request: an empty name gives Idle, "ab" gives
    // TooShort.
    if (graphemetext::count(trimmed) < 3) {
        setUsernameStatus(trimmed.isEmpty() ? UsernameStatus::Idle : UsernameStatus::TooShort);
        return;
    }
    setUsernameStatus(UsernameStatus::Checking);
    m_pendingUsernameCheck = std::make_shared<bool>(false);
    runUsernameCheck(trimmed, m_pendingUsernameCheck);
}

QCoro::Task<> LoginFormModel::runUsernameCheck(QString username, CancelFlag cancelled) {
    QPointer<LoginFormModel> self(this);
    // The pause debounces typing: an edit during it sets this flag, so only the last edit's name
    // reaches the service.
    co_await m_delay(usernameCheckDelay);
    if (*cancelled || !self)
        co_return;
    QPointer<BackendAPIClient> client = m_client;
    if (!client) {
        setUsernameStatus(UsernameStatus::Idle);
        co_return;
    }
    const auto answer = co_await client->checkUsername(username);
    // A newer edit may have started while the request was out; only the newest check counts.
    if (*cancelled || !self)
        co_return;
    // A failed request leaves the status Idle rather than saying anything about the name.
    if (!answer)
        setUsernameStatus(UsernameStatus::Idle);
    else if (answer.value().available)
        setUsernameStatus(UsernameStatus::Available);
    else if (answer.value().reason == QLatin1String("invalid"))
        // The service's own wording of its rule, else ours.
        setUsernameStatus(UsernameStatus::Invalid, answer.value().rule.isEmpty()
                                                       ? tr("3–32 letters, digits, _ . or -")
                                                       : answer.value().rule);
    else
        setUsernameStatus(UsernameStatus::Taken);
    // Cleared only if no newer check has replaced the flag in the meantime.
    if (m_pendingUsernameCheck == cancelled)
        m_pendingUsernameCheck.reset();
}

void LoginFormModel::submit() {
    setErrorMessage({});
    const QString email = m_email.trimmed();
    // The password is tested trimmed, so one made only of spaces is refused, but it is sent as
    // typed.
    if (email.isEmpty() || m_password.trimmed().isEmpty()) {
        setErrorMessage(tr("Please fill in all fields"));
        return;
    }
    const QString username = m_username.trimmed();
    if (m_isSignupMode) {
        if (username.isEmpty()) {
            setErrorMessage(tr("Please choose a username"));
            return;
        }
        // The match is tested before the length, so a mismatch is reported first.
        if (m_password != m_confirmPassword) {
            setErrorMessage(tr("Passwords don't match"));
            return;
        }
        if (!passwordLongEnough()) {
            setErrorMessage(tr("Password must be at least 6 characters"));
            return;
        }
    }
    // A second submit while one is out still runs the checks and clears the error, but starts
    // nothing.
    if (m_isLoading)
        return;
    setLoading(true);
    runSubmit(m_isSignupMode, email, username, m_password);
}

QCoro::Task<> LoginFormModel::runSubmit(bool signup, QString email, QString username, QString password) {
    QPointer<LoginFormModel> self(this);
    QPointer<AuthManager> auth = m_auth;
    if (!auth) {
        setErrorMessage(tr("Not connected to the account service"));
        setLoading(false);
        co_return;
    }
    ApiResult<void> result;
    if (signup)
        result = co_await auth->signup(email, username, password);
    else
        result = co_await auth->login(email, password);
    // If the form is gone, nothing further is touched.
    if (!self)
        co_return;
    // Success sets no message here.
    if (!result)
        setErrorMessage(friendlyError(result.error()));
    setLoading(false);
}

void LoginFormModel::requestPasswordReset() {
    const QString email = m_email.trimmed();
    if (email.isEmpty()) {
        setErrorMessage(tr("Enter your email above first"));
        return;
    }
    if (!isPlausibleEmail(email)) {
        setErrorMessage(tr("Enter a valid email address"));
        return;
    }
    // A reset that is already being sent is not sent again.
    if (m_isSendingReset)
        return;
    setSendingReset(true);
    setErrorMessage({});
    setInfoMessage({});
    runPasswordReset(email);
}

QCoro::Task<> LoginFormModel::runPasswordReset(QString email) {
    QPointer<LoginFormModel> self(this);
    // Without a client no request goes out, yet the form moves on to the code step just the same.
    if (QPointer<BackendAPIClient> client = m_client)
        co_await client->forgotPassword(email);
    if (!self)
        co_return;
    // Said whether or not such an account exists, so the form reveals nothing about accounts.
    setInfoMessage(tr("Reset code sent — check your email"));
    setSendingReset(false);
    setResetStep(true);
}

bool LoginFormModel::newPasswordLongEnough() const {
    return graphemetext::count(m_newPassword) >= 6;
}

bool LoginFormModel::newPasswordsMatch() const {
    return !m_confirmNewPassword.isEmpty() && m_newPassword == m_confirmNewPassword;
}

bool LoginFormModel::canSubmitReset() const {
    // Matches submitPasswordReset's checks apart from the code's length and whitespace, and is
    // false while a reset is being sent.
    return m_isResetStep && !m_resetCode.trimmed().isEmpty() && newPasswordLongEnough() &&
           newPasswordsMatch() && !m_isResettingPassword;
}

void LoginFormModel::submitPasswordReset() {
    setErrorMessage({});
    const QString code = m_resetCode.trimmed();
    if (code.isEmpty()) {
        setErrorMessage(tr("Enter the reset code from the mail"));
        return;
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    // The code was trimmed, so any whitespace here lies inside it, as when a whole sentence of the
    // mail is pasted.
    if (code.size() > maxResetCodeLength || code.contains(whitespace)) {
        setErrorMessage(tr("That is not a reset code. Copy only the code from the mail."));
        return;
    }
    // The same rules as for a new account.
    if (m_newPassword != m_confirmNewPassword) {
        setErrorMessage(tr("Passwords don't match"));
        return;
    }
    if (!newPasswordLongEnough()) {
        setErrorMessage(tr("Password must be at least 6 characters"));
        return;
    }
    if (m_isResettingPassword)
        return;
    setResettingPassword(true);
    setInfoMessage({});
    runNewPassword(code, m_newPassword);
}

QCoro::Task<> LoginFormModel::runNewPassword(QString code, QString password) {
    QPointer<LoginFormModel> self(this);
    QPointer<BackendAPIClient> client = m_client;
    if (!client) {
        setErrorMessage(tr("Not connected to the account service"));
        setResettingPassword(false);
        co_return;
    }
    const auto result = co_await client->resetPassword(code, password);
    if (!self)
        co_return;
    setResettingPassword(false);
    if (!result) {
        // The fields stay as typed, so a mistyped code can be corrected.
        const ApiError& error = result.error();
        // A 400 from the service reads as a bad code; transport failures and other statuses go
        // through friendlyError.
        if (!error.isTransport() && error.code() == 400)
            setErrorMessage(tr("That code is wrong or has expired. Check the mail, or ask for a new one."));
        else
            setErrorMessage(friendlyError(error));
        co_return;
    }
    // Leaving the step clears the code and new passwords, and the login password is cleared too;
    // the e-mail stays for the next login.
    setResetStep(false);
    setPassword({});
    setInfoMessage(tr("Password changed. Log in with your new password."));
}

void LoginFormModel::leaveResetStep() {
    setResetStep(false);
    setErrorMessage({});
    setInfoMessage({});
}

void LoginFormModel::setResetStep(bool reset) {
    if (m_isResetStep == reset)
        return;
    m_isResetStep = reset;
    // Each visit starts empty: a code and passwords are not kept around longer than needed.
    for (auto [field, changed] :
         {std::pair{&m_resetCode, &LoginFormModel::resetCodeChanged},
          std::pair{&m_newPassword, &LoginFormModel::newPasswordChanged},
          std::pair{&m_confirmNewPassword, &LoginFormModel::confirmNewPasswordChanged}}) {
        if (setText(*field, {}))
            emit(this->*changed)();
    }
    emit isResetStepChanged();
    emit formChanged();
}

void LoginFormModel::setResetCode(const QString& code) {
    if (setText(m_resetCode, code)) {
        emit resetCodeChanged();
        emit formChanged();
    }
}

void LoginFormModel::setNewPassword(const QString& password) {
    if (setText(m_newPassword, password)) {
        emit newPasswordChanged();
        emit formChanged();
    }
}

void LoginFormModel::setConfirmNewPassword(const QString& password) {
    if (setText(m_confirmNewPassword, password)) {
        emit confirmNewPasswordChanged();
        emit formChanged();
    }
}

// Reports whether the value changed, so callers emit only on a real change.
bool LoginFormModel::setText(QString& field, const QString& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

void LoginFormModel::setResettingPassword(bool resetting) {
    if (m_isResettingPassword == resetting)
        return;
    m_isResettingPassword = resetting;
    emit isResettingPasswordChanged();
    emit formChanged();
}

void LoginFormModel::wakeBackend() {
    // The health call is started without waiting and its result is not used.
    pingHealth(m_client);
}

// The client is taken by value as a QPointer, so a client already destroyed when the task starts
// is skipped.
QCoro::Task<> LoginFormModel::pingHealth(QPointer<BackendAPIClient> client) {
    if (client)
        co_await client->checkHealth();
}

void LoginFormModel::setUsernameStatus(UsernameStatus status, const QString& rule) {
    // Status and rule are compared together, so a new rule under the same Invalid status still
    // emits.
    if (m_usernameStatus == status && m_usernameRule == rule)
        return;
    m_usernameStatus = status;
    m_usernameRule = rule;
    emit usernameStatusChanged();
    emit formChanged();
}

void LoginFormModel::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
    emit formChanged();
}

void LoginFormModel::setErrorMessage(const QString& message) {
    if (m_errorMessage == message)
        return;
    // Messages do not emit formChanged: none of the form's checks read them.
    m_errorMessage = message;
    emit errorMessageChanged();
}

void LoginFormModel::setInfoMessage(const QString& message) {
    if (m_infoMessage == message)
        return;
    m_infoMessage = message;
    emit infoMessageChanged();
}

void LoginFormModel::setSendingReset(bool sending) {
    if (m_isSendingReset == sending)
        return;
    m_isSendingReset = sending;
    emit isSendingResetChanged();
}
