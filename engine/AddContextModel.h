#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqml.h>
#include <chrono>

class InterviewContext;
class ProfileManager;

// The Add Context panel: the manual-context editor with its unsaved-changes tracking, the
// resume line and the line that says where the answers' candidate context comes from.
class AddContextModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Add Context panel belongs to the interview controller")
    Q_PROPERTY(bool isContextExpanded READ isContextExpanded WRITE setContextExpanded NOTIFY
                   isContextExpandedChanged)
    Q_PROPERTY(QString manualContext READ manualContext WRITE setManualContext NOTIFY manualContextChanged)
    Q_PROPERTY(QString originalManualContext READ originalManualContext NOTIFY manualContextChanged)
    Q_PROPERTY(bool hasUnsavedContextChanges READ hasUnsavedContextChanges NOTIFY manualContextChanged)
    Q_PROPERTY(QString unsavedMarker READ unsavedMarker NOTIFY manualContextChanged)
    Q_PROPERTY(
        bool showUnsavedChangesDialog READ showUnsavedChangesDialog NOTIFY showUnsavedChangesDialogChanged)
    Q_PROPERTY(bool showClearAllContextConfirmation READ showClearAllContextConfirmation NOTIFY
                   showClearAllContextConfirmationChanged)
    Q_PROPERTY(
        bool showContextReadyAnimation READ showContextReadyAnimation NOTIFY showContextReadyAnimationChanged)
    Q_PROPERTY(QString activeContextSource READ activeContextSource NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY sourceChanged)
    Q_PROPERTY(bool hasResume READ hasResume NOTIFY sourceChanged)
    Q_PROPERTY(QString resumeLine READ resumeLine NOTIFY sourceChanged)
    Q_PROPERTY(QString resumeSummary READ resumeSummary NOTIFY sourceChanged)
    Q_PROPERTY(bool isProcessingResume READ isProcessingResume NOTIFY isProcessingResumeChanged)
    Q_PROPERTY(QString uploadButtonText READ uploadButtonText NOTIFY isProcessingResumeChanged)
    Q_PROPERTY(QStringList resumeNameFilters READ resumeNameFilters CONSTANT)

public:
    static inline const QString kContextReadyText = QStringLiteral("AI knows everything about you now! ✨");
    static constexpr std::chrono::milliseconds kDefaultReadyDuration{3000};
    // How many technologies the resume line names.
    static constexpr int kResumeSummaryItems = 3;

    AddContextModel(InterviewContext* context, ProfileManager* profileManager, QObject* parent = nullptr);

    bool isContextExpanded() const { return m_isContextExpanded; }
    void setContextExpanded(bool expanded);
    QString manualContext() const { return m_manualContext; }
    void setManualContext(const QString& text);
    QString originalManualContext() const { return m_originalManualContext; }
    bool hasUnsavedContextChanges() const { return m_manualContext != m_originalManualContext; }
    QString unsavedMarker() const;
    bool showUnsavedChangesDialog() const { return m_showUnsavedChangesDialog; }
    bool showClearAllContextConfirmation() const { return m_showClearAllConfirmation; }
    bool showContextReadyAnimation() const { return m_showContextReadyAnimation; }

    // "add-context", "settings" or "none".
    QString activeContextSource() const;
    QString sourceLine() const;
    bool hasResume() const;
    // "✓ Resume: " + the resume's name, or "Uploaded" when it has none; empty without a resume.
    QString resumeLine() const;
    // Years as "N years exp • ", then a few technologies joined by ", ".
    QString resumeSummary() const;
    bool isProcessingResume() const;
    QString uploadButtonText() const;
    static QStringList resumeNameFilters();

    // How long the ready confirmation stays; tests shorten it.
    void setReadyAnimationDuration(std::chrono::milliseconds duration) { m_readyTimer.setInterval(duration); }
    std::chrono::milliseconds readyAnimationDuration() const { return m_readyTimer.intervalAsDuration(); }

    // Editor and saved text both become the store's manual text (empty when there is none).
    Q_INVOKABLE void loadFromStore();
    // The header chevron: opens, or closes (asking first when there are unsaved changes).
    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE void saveContext();
    Q_INVOKABLE void clearManualText() { setManualContext(QString()); }
    Q_INVOKABLE void removeResume();
    Q_INVOKABLE void uploadResume(const QUrl& fileUrl);

    // The unsaved-changes dialog's three choices.
    Q_INVOKABLE void saveAndClose();
    Q_INVOKABLE void discardChanges();
    Q_INVOKABLE void cancelUnsavedChanges();

    Q_INVOKABLE void requestClearAll();
    Q_INVOKABLE void confirmClearAll();
    Q_INVOKABLE void cancelClearAll();

signals:
    void isContextExpandedChanged();
    void manualContextChanged();
    void showUnsavedChangesDialogChanged();
    void showClearAllContextConfirmationChanged();
    void showContextReadyAnimationChanged();
    void sourceChanged();
    void isProcessingResumeChanged();

private:
    void setTexts(const QString& editor, const QString& original);
    void setShowUnsavedChangesDialog(bool show);
    void setShowClearAllConfirmation(bool show);
    void setShowContextReadyAnimation(bool show);
    QString storedManualText() const;

    QPointer<InterviewContext> m_context;
    QPointer<ProfileManager> m_profileManager;
    bool m_isContextExpanded = false;
    QString m_manualContext;
    QString m_originalManualContext;
    bool m_showUnsavedChangesDialog = false;
    bool m_showClearAllConfirmation = false;
    bool m_showContextReadyAnimation = false;
    QTimer m_readyTimer;
};
