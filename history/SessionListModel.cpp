/*
 * Presents a SessionManager's sessions to QML as a list. rebuild copies them into the rows, newest
 * first, filtered by the search text, and runs whenever the manager reports changed sessions or
 * the search changes. Each rebuild is a full reset followed by countsChanged. Selection,
 * multi-select mode and renaming work on session keys, which are looked up in the manager's
 * current list.
 */
#include "history/SessionListModel.h"

#include "history/HistoryLog.h"
#include "history/SessionDates.h"

#include <algorithm>

SessionListModel::SessionListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void SessionListModel::setSessionManager(SessionManager* manager) {
    // Setting the same manager again does nothing, so no duplicate connections are made.
    if (m_manager == manager)
        return;
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (m_manager) {
        connect(m_manager, &SessionManager::sessionsChanged, this, &SessionListModel::rebuild);
        // emptyText also reads isLoading, so a change in loading state refreshes the count-related
        // properties.
        connect(m_manager, &SessionManager::loadingChanged, this, &SessionListModel::countsChanged);
    }
    rebuild();
}

QList<InterviewSession> SessionListModel::filteredSessions(QList<InterviewSession> sessions,
                                                           const QString& searchText) {
    // Sorts newest first; the sort is stable, so sessions with equal time stamps keep the
    // manager's order.
    std::stable_sort(
        sessions.begin(), sessions.end(),
        [](const InterviewSession& a, const InterviewSession& b) { return a.timestamp > b.timestamp; });
    if (searchText.isEmpty())
        return sessions;
    // Both sides are lower-cased, so the search ignores case. It matches the display name or the
    // long date text as written in the user's locale, so a month name finds that month's sessions.
    const QString needle = searchText.toLower();
    QList<InterviewSession> matching;
    for (const InterviewSession& session : sessions) {
        if (session.displayName().toLower().contains(needle) ||
            SessionDates::longDate(session.timestamp).toLower().contains(needle))
            matching.append(session);
    }
    return matching;
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const InterviewSession& session = m_rows.at(index.row());
    switch (role) {
    case SessionKeyRole:
        return keyOf(session);
    case Qt::DisplayRole:
    case DisplayNameRole:
        return session.displayName();
    case ShortDateRole:
        return SessionDates::shortDate(session.timestamp);
    case LongDateRole:
        return SessionDates::longDate(session.timestamp);
    case QuestionCountRole:
        return session.questionCount;
    case QuestionCountTextRole:
        return tr("%1 questions").arg(session.questionCount);
    case ModesUsedRole:
        return session.modesUsed;
    case IsSelectedRole:
        // Selection is kept by key, so a selected session stays selected through rebuilds as long
        // as its key still exists.
        return m_selected.contains(keyOf(session));
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionListModel::roleNames() const {
    return {
        {SessionKeyRole, "sessionKey"},       {DisplayNameRole, "displayName"},
        {ShortDateRole, "shortDate"},         {LongDateRole, "longDate"},
        {QuestionCountRole, "questionCount"}, {QuestionCountTextRole, "questionCountText"},
        {ModesUsedRole, "modesUsed"},         {IsSelectedRole, "isSelected"},
    };
}

void SessionListModel::setSearchText(const QString& text) {
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
    rebuild();
}

QString SessionListModel::selectedText() const {
    return tr("%1 selected").arg(selectedCount());
}

int SessionListModel::totalCount() const {
    return m_manager ? static_cast<int>(m_manager->sessions().size()) : 0;
}

QString SessionListModel::countsText() const {
    // totalCount counts every stored session regardless of the search, giving e.g. "3 of 10
    // sessions".
    return tr("%1 of %2 sessions").arg(count()).arg(totalCount());
}

QString SessionListModel::emptyText() const {
    // While loading with no sessions yet, the text stays empty, so "No sessions yet" does not
    // flash before loading ends.
    if (!hasSessions() && isLoading())
        return {};
    if (!hasSessions())
        return tr("No sessions yet");
    if (m_rows.isEmpty())
        return tr("No sessions match '%1'").arg(m_searchText);
    return {};
}

void SessionListModel::toggleMultiSelectMode() {
    m_isMultiSelectMode = !m_isMultiSelectMode;
    // Entering and leaving the mode both start from an empty selection.
    setSelection({});
    emit isMultiSelectModeChanged();
}

void SessionListModel::toggleSelection(const QString& sessionKey) {
    if (sessionKey.isEmpty())
        return;
    QSet<QString> selection = m_selected;
    // remove reports whether the key was present, so a single call tells the two cases apart: a
    // present key is removed, an absent one is added.
    if (!selection.remove(sessionKey))
        selection.insert(sessionKey);
    // The change goes through setSelection so selectionChanged and the row updates fire only when
    // the set really changes.
    setSelection(selection);
}

bool SessionListModel::isSelected(const QString& sessionKey) const {
    return m_selected.contains(sessionKey);
}

void SessionListModel::deleteSelected() {
    const QSet<QString> selection = m_selected;
    for (const QString& key : selection) {
        // Each delete changes the store, so look every key up afresh; vanished ones are skipped.
        if (const std::optional<InterviewSession> session = storedSession(key); session && m_manager)
            m_manager->deleteSession(*session);
    }
    // Keys whose sessions could not be found are cleared along with the rest.
    setSelection({});
    if (m_isMultiSelectMode) {
        m_isMultiSelectMode = false;
        emit isMultiSelectModeChanged();
    }
}

void SessionListModel::resetState() {
    setSearchText(QString());
    setSelection({});
    if (m_isMultiSelectMode) {
        m_isMultiSelectMode = false;
        emit isMultiSelectModeChanged();
    }
}

QString SessionListModel::editNameFor(const QString& sessionKey) const {
    const std::optional<InterviewSession> session = storedSession(sessionKey);
    if (!session)
        return {};
    // Returns the custom name if one is set, otherwise the name shown in the list; an unknown key
    // gives an empty string.
    return session->sessionName.value_or(session->displayName());
}

bool SessionListModel::commitRename(const QString& sessionKey, const QString& text) {
    const std::optional<InterviewSession> session = storedSession(sessionKey);
    if (!session || !m_manager)
        return false;
    const QString newName = text.trimmed();
    const QString oldName = session->displayName();
    // Compared after trimming against the shown name, so "  Mock 2 " for a session shown as "Mock
    // 2" changes nothing and returns false; blank text is refused too.
    if (newName.isEmpty() || newName == oldName)
        return false;
    m_manager->renameSession(*session, newName);
    qCInfo(lcHistory).noquote() << QStringLiteral("✏️ Session renamed from '") + oldName +
                                       QStringLiteral("' to '") + newName + "'";
    return true;
}

std::optional<InterviewSession> SessionListModel::storedSession(const QString& sessionKey) const {
    if (!m_manager || sessionKey.isEmpty())
        return std::nullopt;
    // A linear search over a copy of the manager's list; the match is returned by value, so later
    // changes to the store do not reach it.
    const QList<InterviewSession> sessions = m_manager->sessions();
    const auto found = std::find_if(sessions.cbegin(), sessions.cend(),
                                    [&](const InterviewSession& s) { return keyOf(s) == sessionKey; });
    if (found == sessions.cend())
        return std::nullopt;
    return *found;
}

void SessionListModel::rebuild() {
    // A full reset rather than row moves, so views reload every row after any change.
    beginResetModel();
    m_rows = m_manager ? filteredSessions(m_manager->sessions(), m_searchText) : QList<InterviewSession>();
    endResetModel();
    emit countsChanged();
}

void SessionListModel::setSelection(const QSet<QString>& selection) {
    if (m_selected == selection)
        return;
    m_selected = selection;
    emit selectionChanged();
    // With no rows there is no valid index range to report, so only selectionChanged is emitted.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {IsSelectedRole});
}
