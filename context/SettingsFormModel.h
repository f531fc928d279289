#pragma once

#include "backend/AuthManager.h"
#include "context/ProfileManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The settings screen's own state (paste mode and its buffer, the reset confirmation) and the
// account rows' wording. The profile itself lives in ProfileManager, which saves every change.
class SettingsFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProfileManager* profileManager READ profileManager WRITE setProfileManager NOTIFY
                   profileManagerChanged)
    Q_PROPERTY(AuthManager* authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(QString emailText READ emailText NOTIFY accountChanged)
    Q_PROPERTY(QString usernameText READ usernameText NOTIFY accountChanged)
    Q_PROPERTY(bool showPasteMode READ showPasteMode NOTIFY showPasteModeChanged)
    Q_PROPERTY(QString pasteBuffer READ pasteBuffer WRITE setPasteBuffer NOTIFY pasteBufferChanged)
    Q_PROPERTY(bool showResetConfirmation READ showResetConfirmation NOTIFY showResetConfirmationChanged)
    Q_PROPERTY(QString resumeSummary READ resumeSummary NOTIFY resumeSummaryChanged)

public:
    static inline const QString kMissing = QStringLiteral("—");

    explicit SettingsFormModel(QObject* parent = nullptr);

    ProfileManager* profileManager() const { return m_profile; }
    void setProfileManager(ProfileManager* profile);
    AuthManager* authManager() const { return m_auth; }
    void setAuthManager(AuthManager* auth);

    // The account rows: the value, the username with an at sign, or an em dash when missing.
    QString emailText() const;
    QString usernameText() const;
    // "<n> characters extracted" for the saved default resume.
    QString resumeSummary() const;

    bool showPasteMode() const { return m_showPasteMode; }
    QString pasteBuffer() const { return m_pasteBuffer; }
    void setPasteBuffer(const QString& text);
    bool showResetConfirmation() const { return m_showResetConfirmation; }

    // The screen starts fresh each time it opens: no error, paste mode off, empty buffer.
    Q_INVOKABLE void resetState();
    Q_INVOKABLE void enterPasteMode();
    Q_INVOKABLE void cancelPasteMode();
    // Saves the trimmed buffer as the default resume; a blank buffer changes nothing.
    Q_INVOKABLE bool savePastedResume();
    Q_INVOKABLE void logOut();
    Q_INVOKABLE void requestReset();
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void cancelReset();

signals:
    void profileManagerChanged();
    void authManagerChanged();
    void accountChanged();
    void showPasteModeChanged();
    void pasteBufferChanged();
    void showResetConfirmationChanged();
    void resumeSummaryChanged();

private:
    void setShowPasteMode(bool show);
    void setShowResetConfirmation(bool show);

    QPointer<ProfileManager> m_profile;
    QPointer<AuthManager> m_auth;
    bool m_showPasteMode = false;
    QString m_pasteBuffer;
    bool m_showResetConfirmation = false;
};
