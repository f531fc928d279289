/*
 * Holds the settings screen's state for QML and forwards the rest to a ProfileManager and an
 * AuthManager, both held by QPointer. Their change signals are relayed as accountChanged and
 * resumeSummaryChanged. Paste mode, the paste buffer and the reset confirmation are local values
 * whose setters emit only on an actual change. Entering or leaving paste mode and resetState also
 * clear the profile's resume error.
 */
#include "context/SettingsFormModel.h"

SettingsFormModel::SettingsFormModel(QObject* parent)
    : QObject(parent) {}

// Every connection from the old manager is dropped first, so a replaced manager can no longer fire
// resumeSummaryChanged. Both signals are emitted afterwards because the summary depends on which
// manager is set.
void SettingsFormModel::setProfileManager(ProfileManager* profile) {
    if (m_profile == profile)
        return;
    if (m_profile)
        disconnect(m_profile, nullptr, this, nullptr);
    m_profile = profile;
    if (m_profile)
        connect(m_profile, &ProfileManager::profileChanged, this, &SettingsFormModel::resumeSummaryChanged);
    emit profileManagerChanged();
    emit resumeSummaryChanged();
}

// Both account signals feed the single accountChanged signal, which notifies emailText and
// usernameText together.
void SettingsFormModel::setAuthManager(AuthManager* auth) {
    if (m_auth == auth)
        return;
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (m_auth) {
        connect(m_auth, &AuthManager::userEmailChanged, this, &SettingsFormModel::accountChanged);
        connect(m_auth, &AuthManager::usernameChanged, this, &SettingsFormModel::accountChanged);
    }
    emit authManagerChanged();
    emit accountChanged();
}

QString SettingsFormModel::emailText() const {
    // A missing manager and an empty address both fall through to kMissing.
    const QString email = m_auth ? m_auth->userEmail() : QString();
    return email.isEmpty() ? kMissing : email;
}

QString SettingsFormModel::usernameText() const {
    const QString username = m_auth ? m_auth->username() : QString();
    // Example: "ann" gives "@ann". An empty name gives kMissing, with no at sign.
    return username.isEmpty() ? kMissing : QStringLiteral("@") + username;
}

QString SettingsFormModel::resumeSummary() const {
    // Without a profile manager the summary still reads "0 characters extracted" rather than going
    // blank.
    const int count = m_profile ? m_profile->resumeCharacterCount() : 0;
    return tr("%1 characters extracted").arg(count);
}

void SettingsFormModel::setPasteBuffer(const QString& text) {
    if (m_pasteBuffer == text)
        return;
    m_pasteBuffer = text;
    emit pasteBufferChanged();
}

void SettingsFormModel::resetState() {
    if (m_profile)
        m_profile->clearResumeError();
    setShowPasteMode(false);
    setPasteBuffer(QString());
    setShowResetConfirmation(false);
}

void SettingsFormModel::enterPasteMode() {
    if (m_profile)
        m_profile->clearResumeError();
    setShowPasteMode(true);
}

void SettingsFormModel::cancelPasteMode() {
    setShowPasteMode(false);
    setPasteBuffer(QString());
    if (m_profile)
        m_profile->clearResumeError();
}

bool SettingsFormModel::savePastedResume() {
    // The screen changes only when the profile accepts the text. A refused save keeps paste mode
    // and the buffer, so the user can correct the text.
    if (!m_profile || !m_profile->savePastedResume(m_pasteBuffer))
        return false;
    setShowPasteMode(false);
    setPasteBuffer(QString());
    return true;
}

void SettingsFormModel::logOut() {
    if (m_auth)
        m_auth->logout();
}

void SettingsFormModel::requestReset() {
    setShowResetConfirmation(true);
}

void SettingsFormModel::confirmReset() {
    // The confirmation closes whether or not a profile manager is set.
    if (m_profile)
        m_profile->reset();
    setShowResetConfirmation(false);
}

void SettingsFormModel::cancelReset() {
    setShowResetConfirmation(false);
}

void SettingsFormModel::setShowPasteMode(bool show) {
    if (m_showPasteMode == show)
        return;
    m_showPasteMode = show;
    emit showPasteModeChanged();
}

void SettingsFormModel::setShowResetConfirmation(bool show) {
    if (m_showResetConfirmation == show)
        return;
    m_showResetConfirmation = show;
    emit showResetConfirmationChanged();
}
