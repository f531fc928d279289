#pragma once

#include "history/InterviewSession.h"
#include "history/SessionManager.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The history list: the store's sessions filtered by the search text, with select mode, bulk
// delete and the rename rule of a row. Rows follow every change of the store. A row is named by
// its key, the session file it came from: two files may hold one id.
class SessionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ChatHistoryModel")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isMultiSelectMode READ isMultiSelectMode NOTIFY isMultiSelectModeChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    Q_PROPERTY(bool hasSessions READ hasSessions NOTIFY countsChanged)
    Q_PROPERTY(QString countsText READ countsText NOTIFY countsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY countsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY countsChanged)

public:
    enum Role {
        SessionKeyRole = Qt::UserRole,
        DisplayNameRole,
        ShortDateRole,
        LongDateRole,
        QuestionCountRole,
        QuestionCountTextRole,
        ModesUsedRole,
        IsSelectedRole,
    };
    Q_ENUM(Role)

    explicit SessionListModel(QObject* parent = nullptr);

    SessionManager* sessionManager() const { return m_manager; }
    void setSessionManager(SessionManager* manager);

    // Newest first; all of them for an empty search, otherwise those whose lower-cased display
    // name or long date contains the lower-cased search text (not trimmed).
    static QList<InterviewSession> filteredSessions(QList<InterviewSession> sessions,
                                                    const QString& searchText);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool isMultiSelectMode() const { return m_isMultiSelectMode; }
    int selectedCount() const { return static_cast<int>(m_selected.size()); }
    QString selectedText() const;
    int count() const { return static_cast<int>(m_rows.size()); }
    int totalCount() const;
    bool hasSessions() const { return totalCount() > 0; }
    QString countsText() const;
    // "No sessions yet", "No sessions match '…'", or empty when there are rows or the store is
    // still reading its folder.
    QString emptyText() const;
    bool isLoading() const { return m_manager && m_manager->isLoading(); }

    // "Select"/"Done": either way the selection starts empty.
    Q_INVOKABLE void toggleMultiSelectMode();
    Q_INVOKABLE void toggleSelection(const QString& sessionKey);
    Q_INVOKABLE bool isSelected(const QString& sessionKey) const;
    // Deletes every selected session still in the store, then leaves select mode.
    Q_INVOKABLE void deleteSelected();
    // Resets the screen's list state: no search, no selection, select mode off.
    Q_INVOKABLE void resetState();

    // The text a rename starts from: the user's name for the session, else its display name.
    Q_INVOKABLE QString editNameFor(const QString& sessionKey) const;
    // Renames when the trimmed text is neither blank nor the current display name; true when
    // the store was asked to rename.
    Q_INVOKABLE bool commitRename(const QString& sessionKey, const QString& text);

    // The key of a stored session's row.
    static QString keyOf(const InterviewSession& session) { return session.fileName; }
    std::optional<InterviewSession> storedSession(const QString& sessionKey) const;

signals:
    void searchTextChanged();
    void isMultiSelectModeChanged();
    void selectionChanged();
    void countsChanged();

private:
    void rebuild();
    void setSelection(const QSet<QString>& selection);

    QPointer<SessionManager> m_manager;
    QList<InterviewSession> m_rows;
    QString m_searchText;
    bool m_isMultiSelectMode = false;
    QSet<QString> m_selected;
};
