/*
 * Holds the history screen's state and routes every user action through it. The list and detail
 * sub-models are built as children in the constructor, while the store arrives later through
 * setSessionManager and can be absent or replaced. Deleting and exporting each take two steps:
 * requestDelete remembers a record that confirmDelete then acts on, and prepareExport builds a
 * document from the detail session and keeps it so the save dialog can read its name, title,
 * filters, suffix and folder until finishExport or cancelExport drops it. The setters emit a
 * signal only when their state actually changes.
 */
#include "history/ChatHistoryModel.h"

#include <QDir>
#include <QStandardPaths>

// The view's format names map one to one onto the exporter's.
static_assert(int(ChatHistoryModel::ExportFormat::Markdown) == int(SessionExport::Format::Markdown));
// prepareExport casts one enum straight to the other, so adding or reordering a value in either
// one stops the build here instead of exporting in the wrong format.
static_assert(int(ChatHistoryModel::ExportFormat::PlainText) == int(SessionExport::Format::PlainText));
static_assert(int(ChatHistoryModel::ExportFormat::Pdf) == int(SessionExport::Format::Pdf));

ChatHistoryModel::ChatHistoryModel(QObject* parent)
    : QObject(parent)
    , m_sessions(new SessionListModel(this))
    , m_detail(new SessionDetailModel(this)) {
    // clearAllMessage shows the total count and shares the clearAllConfirmationChanged signal, so
    // a change in the counts must re-notify it.
    connect(m_sessions, &SessionListModel::countsChanged, this,
            &ChatHistoryModel::clearAllConfirmationChanged);
}

void ChatHistoryModel::setSessionManager(SessionManager* manager) {
    // Setting the same store again emits nothing.
    if (m_manager == manager)
        return;
    // Drops every connection from the old store to this object, so a replaced store's
    // sessionsChanged no longer refreshes the detail page.
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (m_manager)
        connect(m_manager, &SessionManager::sessionsChanged, this, &ChatHistoryModel::refreshDetail);
    // The list model gets the new store even when it is null.
    m_sessions->setSessionManager(manager);
    emit sessionManagerChanged();
}

QString ChatHistoryModel::clearAllMessage() const {
    // With 12 stored sessions this reads "This will permanently delete all 12 sessions."
    return tr("This will permanently delete all %1 sessions.").arg(m_sessions->totalCount());
}

QString ChatHistoryModel::exportSuffix() const {
    if (!m_pendingExport)
        return {};
    switch (m_pendingExport->format()) {
    case SessionExport::Format::Markdown:
        return QStringLiteral("md");
    case SessionExport::Format::PlainText:
        return QStringLiteral("txt");
    case SessionExport::Format::Pdf:
        return QStringLiteral("pdf");
    }
    // Reached only for a value outside the three handled formats.
    return {};
}

QUrl ChatHistoryModel::exportFileUrl() const {
    if (!m_pendingExport)
        return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the platform gives no documents location or that folder
    // does not exist.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + m_pendingExport->suggestedFileName());
}

void ChatHistoryModel::tapSession(const QString& sessionKey) {
    // In select mode a tap only toggles the row and never opens it.
    if (m_sessions->isMultiSelectMode()) {
        m_sessions->toggleSelection(sessionKey);
        return;
    }
    const std::optional<InterviewSession> session = m_sessions->storedSession(sessionKey);
    // A key that is no longer in the store leaves the page unchanged.
    if (!session)
        return;
    m_detail->setSession(session);
    setViewState(ViewState::Detail);
}

void ChatHistoryModel::showList() {
    setViewState(ViewState::List);
}

void ChatHistoryModel::resetState() {
    // Closes both confirmations and drops any prepared export before resetting the list and
    // returning to the list page.
    cancelDelete();
    cancelClearAll();
    setPendingExport(std::nullopt);
    m_sessions->resetState();
    setViewState(ViewState::List);
}

void ChatHistoryModel::requestDelete(const QString& sessionKey) {
    m_sessionToDelete = m_sessions->storedSession(sessionKey);
    // An unknown key clears any earlier pending delete and hides the confirmation, but the signal
    // is still emitted.
    m_showDeleteConfirmation = m_sessionToDelete.has_value();
    emit deleteConfirmationChanged();
}

void ChatHistoryModel::confirmDelete() {
    if (m_sessionToDelete && m_manager) {
        // Works on a copy, so the record used for the key check after deleteSession is fixed
        // before the call.
        const InterviewSession doomed = *m_sessionToDelete;
        m_manager->deleteSession(doomed);
        // The page returns to the list only when the detail page shows the deleted record, matched
        // by key.
        if (m_viewState == ViewState::Detail && m_detail->session() &&
            SessionListModel::keyOf(*m_detail->session()) == SessionListModel::keyOf(doomed))
            setViewState(ViewState::List);
    }
    // The confirmation closes even when no store is set or nothing was pending.
    cancelDelete();
}

void ChatHistoryModel::cancelDelete() {
    // Returning early here keeps the signal from firing when nothing is pending.
    if (!m_showDeleteConfirmation && !m_sessionToDelete)
        return;
    m_showDeleteConfirmation = false;
    m_sessionToDelete.reset();
    emit deleteConfirmationChanged();
}

void ChatHistoryModel::requestClearAll() {
    if (m_showClearAllConfirmation)
        return;
    m_showClearAllConfirmation = true;
    emit clearAllConfirmationChanged();
}

void ChatHistoryModel::confirmClearAll() {
    // Without a store nothing is deleted, yet the dialog still closes and the list shows.
    if (m_manager)
        m_manager->clearAllSessions();
    cancelClearAll();
    setViewState(ViewState::List);
}

void ChatHistoryModel::cancelClearAll() {
    if (!m_showClearAllConfirmation)
        return;
    m_showClearAllConfirmation = false;
    emit clearAllConfirmationChanged();
}

bool ChatHistoryModel::prepareExport(ExportFormat format) {
    // Any earlier export is dropped first, so a failed prepare leaves nothing pending.
    setPendingExport(std::nullopt);
    if (!m_detail->session())
        return false;
    const auto exportFormat = static_cast<SessionExport::Format>(format);
    setPendingExport(SessionExport::prepare(*m_detail->session(), exportFormat));
    return m_pendingExport.has_value();
}

bool ChatHistoryModel::finishExport(const QUrl& fileUrl) {
    if (!m_pendingExport)
        return false;
    // The pending export is cleared before saving, so it is gone whether the save succeeds or not.
    const SessionExport pending = *m_pendingExport;
    setPendingExport(std::nullopt);
    // A URL that is not a local file is passed on as its full string.
    return pending.save(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString());
}

void ChatHistoryModel::cancelExport() {
    setPendingExport(std::nullopt);
}

void ChatHistoryModel::setViewState(ViewState state) {
    if (m_viewState == state)
        return;
    m_viewState = state;
    emit viewStateChanged();
}

void ChatHistoryModel::refreshDetail() {
    // The detail page follows the store: a rename elsewhere shows at once.
    if (!m_detail->session())
        return;
    // When the session has vanished from the store, the detail page keeps showing its last copy.
    if (const std::optional<InterviewSession> fresh =
            m_sessions->storedSession(SessionListModel::keyOf(*m_detail->session())))
        m_detail->setSession(fresh);
}

void ChatHistoryModel::setPendingExport(std::optional<SessionExport> pending) {
    // The signal is skipped only when both the old and new values are empty; replacing one export
    // with another always emits.
    if (!m_pendingExport && !pending)
        return;
    m_pendingExport = std::move(pending);
    emit pendingExportChanged();
}
