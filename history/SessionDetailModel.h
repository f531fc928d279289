/*
 * A list model for one session's detail page. Its rows are the session's question/answer pairs in
 * order, exposed to QML under the role names. Every header property notifies through the one
 * sessionChanged signal.
 */
#pragma once

#include "history/InterviewSession.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The detail page: one session's header and its question/answer pairs in order.
class SessionDetailModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ChatHistoryModel")
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY sessionChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY sessionChanged)
    Q_PROPERTY(QString longDate READ longDate NOTIFY sessionChanged)
    Q_PROPERTY(QString questionCountText READ questionCountText NOTIFY sessionChanged)
    Q_PROPERTY(QStringList modesUsed READ modesUsed NOTIFY sessionChanged)

public:
    enum Role {
        // Roles start at Qt::UserRole so they stay clear of Qt's own roles.
        NumberRole = Qt::UserRole,
        QuestionRole,
        AnswerRole,
        ModeRole,
    };
    Q_ENUM(Role)

    explicit SessionDetailModel(QObject* parent = nullptr);

    void setSession(const std::optional<InterviewSession>& session);
    // The returned reference stays valid only until the next setSession replaces the held value.
    const std::optional<InterviewSession>& session() const { return m_session; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool hasSession() const { return m_session.has_value(); }
    QString sessionId() const;
    QString displayName() const;
    QString longDate() const;
    QString questionCountText() const;
    QStringList modesUsed() const;

signals:
    void sessionChanged();

private:
    // Empty until setSession supplies a session; while it is empty, rowCount is 0 and the header
    // getters return empty values.
    std::optional<InterviewSession> m_session;
};
