/*
 * Holds the live conversation's entries in a list and serves them as a flat Qt list model. Each
 * row exposes its entry's question, answer, time, screenshot count and whether it is the last row.
 * Inserts and removals are wrapped in row notifications. When one happens at the end, the
 * neighbouring row gets a dataChanged for IsLastRole so its flag is refreshed. countChanged
 * follows each change of size.
 */
#include "engine/ConversationModel.h"

#include "engine/InterviewTime.h"

ConversationModel::ConversationModel(QObject* parent)
    : QAbstractListModel(parent) {}

int ConversationModel::rowCount(const QModelIndex& parent) const {
    // Child indexes have no rows, because the model is a flat list.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ConversationModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConversationEntry& entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case QuestionRole:
        return entry.question;
    case AnswerRole:
        return entry.answer;
    case TimestampRole:
        return entry.timestamp;
    case TimeTextRole:
        return InterviewTime::formatTime(entry.timestamp);
    case ScreenshotCountRole:
        return int(entry.screenshots.size());
    case IsLastRole:
        // Only the final row reports true; lastRowChanged keeps the row before it up to date when
        // the end changes.
        return index.row() == m_entries.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationModel::roleNames() const {
    return {{QuestionRole, "question"},
            {AnswerRole, "answer"},
            {TimestampRole, "timestamp"},
            {TimeTextRole, "timeText"},
            {ScreenshotCountRole, "screenshotCount"},
            {IsLastRole, "isLast"}};
}

void ConversationModel::append(const ConversationEntry& entry) {
    insert(int(m_entries.size()), entry);
}

void ConversationModel::insert(int row, const ConversationEntry& entry) {
    // Out-of-range rows are clamped: with 3 entries, row -2 inserts at 0 and row 9 appends at 3.
    row = qBound(0, row, int(m_entries.size()));
    const bool atEnd = row == m_entries.size();
    beginInsertRows(QModelIndex(), row, row);
    m_entries.insert(row, entry);
    endInsertRows();
    // Inserting at row 3 of 3 leaves row 2 no longer last. On an empty model row - 1 is -1, which
    // lastRowChanged ignores.
    if (atEnd)
        lastRowChanged(row - 1);
    emit countChanged();
}

ConversationEntry ConversationModel::takeLast() {
    // Needs at least one entry, since takeAt needs a valid row.
    return takeAt(int(m_entries.size()) - 1);
}

ConversationEntry ConversationModel::takeAt(int row) {
    // Decided before removing, while the size is still the old one: taking row 2 of 3 makes row 1
    // the new last.
    const bool atEnd = row == m_entries.size() - 1;
    beginRemoveRows(QModelIndex(), row, row);
    ConversationEntry entry = m_entries.takeAt(row);
    endRemoveRows();
    if (atEnd)
        lastRowChanged(row - 1);
    emit countChanged();
    return entry;
}

void ConversationModel::clear() {
    // An empty model emits no reset and no countChanged.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    emit countChanged();
}

void ConversationModel::lastRowChanged(int row) {
    if (row < 0 || row >= m_entries.size())
        return;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {IsLastRole});
}
