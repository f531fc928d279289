/*
 * Serves one optional session to QML: a list model over its question/answer pairs plus header
 * properties. When setSession replaces the session, a model reset and sessionChanged refresh all
 * of them. Without a session there are no rows and every header property is empty.
 */
#include "history/SessionDetailModel.h"

#include "history/SessionDates.h"

SessionDetailModel::SessionDetailModel(QObject* parent)
    : QAbstractListModel(parent) {}

void SessionDetailModel::setSession(const std::optional<InterviewSession>& session) {
    // The reset around the swap makes views refetch every row, and the single sessionChanged then
    // refreshes all header properties together.
    beginResetModel();
    m_session = session;
    endResetModel();
    emit sessionChanged();
}

int SessionDetailModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_session)
        return 0;
    return static_cast<int>(m_session->conversationHistory.size());
}

QVariant SessionDetailModel::data(const QModelIndex& index, int role) const {
    // checkIndex also tests the row against rowCount, which is 0 without a session, so m_session
    // holds a value past this point.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QAPair& pair = m_session->conversationHistory.at(index.row());
    switch (role) {
    case NumberRole:
        // One-based, so row 0 is shown as 1.
        return index.row() + 1;
    case Qt::DisplayRole:
    case QuestionRole:
        return pair.question;
    case AnswerRole:
        return pair.answer;
    case ModeRole:
        return pair.mode;
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionDetailModel::roleNames() const {
    return {{NumberRole, "number"}, {QuestionRole, "question"}, {AnswerRole, "answer"}, {ModeRole, "mode"}};
}

QString SessionDetailModel::sessionId() const {
    return m_session ? m_session->id.toString(QUuid::WithoutBraces) : QString();
}

QString SessionDetailModel::displayName() const {
    return m_session ? m_session->displayName() : QString();
}

QString SessionDetailModel::longDate() const {
    return m_session ? SessionDates::longDate(m_session->timestamp) : QString();
}

QString SessionDetailModel::questionCountText() const {
    // Uses the stored question count, not the number of pairs listed.
    return m_session ? tr("%1 questions").arg(m_session->questionCount) : QString();
}

QStringList SessionDetailModel::modesUsed() const {
    return m_session ? m_session->modesUsed : QStringList();
}
