#pragma once

#include "engine/ConversationEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqml.h>

// The live conversation as the overlay's list shows it: one row per answered question, oldest
// first. Only the interview controller changes it.
class ConversationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation belongs to the interview controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        QuestionRole = Qt::UserRole + 1,
        AnswerRole,
        TimestampRole,
        TimeTextRole,
        ScreenshotCountRole,
        IsLastRole,
    };
    Q_ENUM(Role)

    explicit ConversationModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<ConversationEntry>& entries() const { return m_entries; }
    const ConversationEntry& last() const { return m_entries.last(); }

    void append(const ConversationEntry& entry);
    // Puts an entry back at `row` (clamped to the end).
    void insert(int row, const ConversationEntry& entry);
    ConversationEntry takeLast();
    // `row` must be a valid row.
    ConversationEntry takeAt(int row);
    void clear();

signals:
    void countChanged();

private:
    // The "is last" flag of the row before a change at the end.
    void lastRowChanged(int row);

    QList<ConversationEntry> m_entries;
};
