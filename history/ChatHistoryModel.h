#pragma once

#include "history/SessionDetailModel.h"
#include "history/SessionExport.h"
#include "history/SessionListModel.h"
#include "history/SessionManager.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The state of the "Chat History" screen: which page shows, the two confirmations, the session
// the detail page shows and the export waiting for its save dialog.
class ChatHistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionManager* sessionManager READ sessionManager WRITE setSessionManager NOTIFY
                   sessionManagerChanged)
    Q_PROPERTY(SessionListModel* sessions READ sessions CONSTANT)
    Q_PROPERTY(SessionDetailModel* detail READ detail CONSTANT)
    Q_PROPERTY(ViewState viewState READ viewState NOTIFY viewStateChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY deleteConfirmationChanged)
    Q_PROPERTY(bool showClearAllConfirmation READ showClearAllConfirmation NOTIFY clearAllConfirmationChanged)
    Q_PROPERTY(QString clearAllMessage READ clearAllMessage NOTIFY clearAllConfirmationChanged)
    Q_PROPERTY(QString exportFileName READ exportFileName NOTIFY pendingExportChanged)
    Q_PROPERTY(QString exportTitle READ exportTitle NOTIFY pendingExportChanged)
    Q_PROPERTY(QStringList exportNameFilters READ exportNameFilters NOTIFY pendingExportChanged)
    Q_PROPERTY(QString exportSuffix READ exportSuffix NOTIFY pendingExportChanged)
    Q_PROPERTY(QUrl exportFileUrl READ exportFileUrl NOTIFY pendingExportChanged)

public:
    enum class ViewState { List, Detail };
    Q_ENUM(ViewState)
    enum class ExportFormat { Markdown, PlainText, Pdf };
    Q_ENUM(ExportFormat)

    explicit ChatHistoryModel(QObject* parent = nullptr);

    SessionManager* sessionManager() const { return m_manager; }
    void setSessionManager(SessionManager* manager);
    SessionListModel* sessions() const { return m_sessions; }
    SessionDetailModel* detail() const { return m_detail; }
    ViewState viewState() const { return m_viewState; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    const std::optional<InterviewSession>& sessionToDelete() const { return m_sessionToDelete; }
    bool showClearAllConfirmation() const { return m_showClearAllConfirmation; }
    QString clearAllMessage() const;
    QString exportFileName() const {
        return m_pendingExport ? m_pendingExport->suggestedFileName() : QString();
    }
    QString exportTitle() const { return m_pendingExport ? m_pendingExport->dialogTitle() : QString(); }
    QStringList exportNameFilters() const {
        return m_pendingExport ? m_pendingExport->nameFilters() : QStringList();
    }
    QString exportSuffix() const;
    // The suggested name in the user's documents folder, for the save dialog to start from.
    QUrl exportFileUrl() const;

    // A row was tapped: toggles its selection in select mode, otherwise opens it.
    Q_INVOKABLE void tapSession(const QString& sessionKey);
    Q_INVOKABLE void showList();
    // The screen starts fresh each time it is shown.
    Q_INVOKABLE void resetState();

    Q_INVOKABLE void requestDelete(const QString& sessionKey);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void requestClearAll();
    Q_INVOKABLE void confirmClearAll();
    Q_INVOKABLE void cancelClearAll();

    // Makes the detail session's document in memory; false when there is nothing to save (the
    // save dialog then stays closed).
    Q_INVOKABLE bool prepareExport(ExportFormat format);
    // The save dialog's answer: writes the prepared document to that file.
    Q_INVOKABLE bool finishExport(const QUrl& fileUrl);
    Q_INVOKABLE void cancelExport();

signals:
    void sessionManagerChanged();
    void viewStateChanged();
    void deleteConfirmationChanged();
    void clearAllConfirmationChanged();
    void pendingExportChanged();

private:
    void setViewState(ViewState state);
    void refreshDetail();
    void setPendingExport(std::optional<SessionExport> pending);

    QPointer<SessionManager> m_manager;
    SessionListModel* m_sessions;
    SessionDetailModel* m_detail;
    ViewState m_viewState = ViewState::List;
    bool m_showDeleteConfirmation = false;
    std::optional<InterviewSession> m_sessionToDelete;
    bool m_showClearAllConfirmation = false;
    std::optional<SessionExport> m_pendingExport;
};
