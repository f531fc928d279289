#pragma once

#include "engine/ListeningMode.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

class ProfileManager;
class WhisperTranscriber;

// The listening modes of a live interview and what they keep: AUTO shows the text heard, HOLD
// finalizes what is being said and then stays muted until RESUME, CODING gathers everything heard
// into a buffer (held apart while the user edits it) with the screenshots that go with it. The
// buffer and its screenshots are kept across modes until they are sent or cleared. The guides
// that introduce HOLD and CODING are shown from here. Sending is the interview's part.
class ListeningModeMachine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The listening modes belong to the interview controller")

    Q_PROPERTY(ListeningModes::ListeningMode activeMode READ activeMode NOTIFY activeModeChanged)
    Q_PROPERTY(QString activeModeName READ activeModeName NOTIFY activeModeChanged)
    Q_PROPERTY(QStringList modesUsedInSession READ modesUsedInSessionList NOTIFY modesUsedInSessionChanged)
    Q_PROPERTY(QString currentTranscription READ currentTranscription NOTIFY currentTranscriptionChanged)
    Q_PROPERTY(QString codingBuffer READ codingBuffer WRITE setCodingBuffer NOTIFY codingBufferChanged)
    Q_PROPERTY(
        QString incomingTranscriptions READ incomingTranscriptions NOTIFY incomingTranscriptionsChanged)
    Q_PROPERTY(bool isEditingBuffer READ isEditingBuffer WRITE setEditingBuffer NOTIFY isEditingBufferChanged)
    Q_PROPERTY(bool holdModeLocked READ holdModeLocked NOTIFY holdModeLockedChanged)
    Q_PROPERTY(
        bool holdFinalizationPending READ holdFinalizationPending NOTIFY holdFinalizationPendingChanged)
    Q_PROPERTY(int attachedScreenshotCount READ attachedScreenshotCount NOTIFY attachedScreenshotsChanged)
    Q_PROPERTY(QStringList attachedScreenshotThumbnails READ attachedScreenshotThumbnails NOTIFY
                   attachedScreenshotsChanged)
    Q_PROPERTY(bool showClearBufferConfirmation READ showClearBufferConfirmation NOTIFY
                   showClearBufferConfirmationChanged)
    Q_PROPERTY(bool showHoldIntro READ showHoldIntro NOTIFY showHoldIntroChanged)
    Q_PROPERTY(bool showCodingGuide READ showCodingGuide NOTIFY showCodingGuideChanged)
    Q_PROPERTY(bool hasSeenCodingGuideThisSession READ hasSeenCodingGuideThisSession NOTIFY
                   hasSeenCodingGuideThisSessionChanged)

public:
    // The profile holds the guides' "don't show again"; the transcriber (may be null) is told to
    // finalize when HOLD begins.
    ListeningModeMachine(ProfileManager* profile, WhisperTranscriber* transcriber, QObject* parent = nullptr);

    ListeningMode activeMode() const { return m_activeMode; }
    QString activeModeName() const;
    const QSet<QString>& modesUsedInSession() const { return m_modesUsedInSession; }
    QStringList modesUsedInSessionList() const;
    QString currentTranscription() const { return m_currentTranscription; }
    QString codingBuffer() const { return m_codingBuffer; }
    void setCodingBuffer(const QString& text);
    QString incomingTranscriptions() const { return m_incomingTranscriptions; }
    bool isEditingBuffer() const { return m_isEditingBuffer; }
    // Losing focus merges what arrived while the buffer was being edited.
    void setEditingBuffer(bool editing);
    bool holdModeLocked() const { return m_holdModeLocked; }
    bool holdFinalizationPending() const { return m_holdFinalizationPending; }
    const QList<QImage>& attachedScreenshots() const { return m_attachedScreenshots; }
    int attachedScreenshotCount() const { return int(m_attachedScreenshots.size()); }
    QStringList attachedScreenshotThumbnails() const { return m_thumbnails; }
    bool showClearBufferConfirmation() const { return m_showClearBufferConfirmation; }
    bool showHoldIntro() const { return m_showHoldIntro; }
    bool showCodingGuide() const { return m_showCodingGuide; }
    bool hasSeenCodingGuideThisSession() const { return m_hasSeenCodingGuideThisSession; }

    // The mode buttons and the guides.
    Q_INVOKABLE void handleAutoModeClick();
    Q_INVOKABLE void handleHoldModeClick();
    Q_INVOKABLE void confirmHoldIntro(bool neverShowAgain = false);
    Q_INVOKABLE void activateHoldMode();
    // Carries the text shown into the buffer, unless it is a filler.
    void enterCodingMode();
    Q_INVOKABLE void dismissCodingGuide(bool neverShowAgain = false);

    // The CODING buffer and its screenshots.
    Q_INVOKABLE void mergeIncomingTranscriptions();
    // Merges what arrived while editing, before the buffer is sent.
    void mergeBeforeSending();
    void attachScreenshot(const QImage& image);
    Q_INVOKABLE void removeScreenshot(int index);
    Q_INVOKABLE void requestClearBuffer();
    Q_INVOKABLE void cancelClearBuffer();
    Q_INVOKABLE void clearBufferAndScreenshots();
    // A sent batch is done with: its text, what arrived meanwhile, its screenshots.
    void clearBatch();
    void clearBufferText();
    void clearScreenshots();

    // What the interview heard: shown (AUTO, HOLD), or buffered (CODING).
    void setCurrentTranscription(const QString& text);
    void bufferTranscription(const QString& text);
    // The utterance HOLD was waiting for has come: HOLD stays muted until RESUME.
    void lockHold();

    // A new session: AUTO, the only mode used so far, and the CODING guide not yet seen.
    void beginSession();
    // Empties what the session heard and buffered and releases HOLD; the mode stays.
    void clearSession();
    // As built: AUTO, no mode used, no guide or dialog shown (nothing is left for the next user).
    void reset();

signals:
    void activeModeChanged();
    void modesUsedInSessionChanged();
    void currentTranscriptionChanged();
    void codingBufferChanged();
    void incomingTranscriptionsChanged();
    void isEditingBufferChanged();
    void holdModeLockedChanged();
    void holdFinalizationPendingChanged();
    void attachedScreenshotsChanged();
    void showClearBufferConfirmationChanged();
    void showHoldIntroChanged();
    void showCodingGuideChanged();
    void hasSeenCodingGuideThisSessionChanged();

private:
    void returnToAuto(bool fromHold);
    void enterMode(ListeningMode mode);
    void mergeIncoming(const QString& logLine);
    void setIncomingTranscriptions(const QString& text);
    void setHoldModeLocked(bool locked);
    void setHoldFinalizationPending(bool pending);
    void setAttachedScreenshots(const QList<QImage>& images);
    void setShowClearBufferConfirmation(bool show);
    void setShowHoldIntro(bool show);
    void setShowCodingGuide(bool show);
    void setSeenCodingGuide(bool seen);

    ProfileManager* m_profile;
    QPointer<WhisperTranscriber> m_transcriber;

    ListeningMode m_activeMode = ListeningMode::Auto;
    QSet<QString> m_modesUsedInSession;
    QString m_currentTranscription;
    QString m_codingBuffer;
    QString m_incomingTranscriptions;
    bool m_isEditingBuffer = false;
    bool m_holdModeLocked = false;
    bool m_holdFinalizationPending = false;
    QList<QImage> m_attachedScreenshots;
    QStringList m_thumbnails;
    bool m_showClearBufferConfirmation = false;
    bool m_showHoldIntro = false;
    bool m_showCodingGuide = false;
    bool m_hasSeenCodingGuideThisSession = false;
};
