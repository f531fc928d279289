/*
 * Shows each ShortcutAction as one QML list row, reading live from a ShortcutSettings held by
 * QPointer. All rows are refreshed whenever its keys, statuses or unavailable reason change.
 * Recording is tracked by m_recordingRow (-1 when idle) and m_recordingError, and setRecording is
 * the only place that changes them and notifies rows. startRecording suspends the settings'
 * shortcuts; cancelRecording, a stored combination and the destructor each resume them. keyPressed
 * either refuses a combination with a reason, cancels on bare Escape, or stores the keys.
 */
#include "context/ShortcutListModel.h"

namespace {

// Keys that only begin a combination. keyPressed accepts them silently and keeps waiting for the
// final key. The lock keys are listed so that toggling one is not refused.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// Rows follow the order of shortcutActions(), so a row is an index into that list. Callers check
// the range before calling.
ShortcutAction actionAt(int row) {
    return shortcutActions().at(row).action;
}

} // namespace

ShortcutListModel::ShortcutListModel(QObject* parent)
    : QAbstractListModel(parent) {}

ShortcutListModel::~ShortcutListModel() {
    // A screen closed while recording gives the shortcuts back.
    if (m_recordingRow >= 0 && m_settings)
        m_settings->setSuspended(false);
}

void ShortcutListModel::setSettings(ShortcutSettings* settings) {
    if (m_settings == settings)
        return;
    // Recording ends while the old settings are still reachable, so they are unsuspended before
    // the pointer changes.
    cancelRecording();
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    // The row count depends on whether settings are set (0 without), so views need a full reset.
    beginResetModel();
    m_settings = settings;
    endResetModel();
    if (m_settings) {
        connect(m_settings, &ShortcutSettings::keysChanged, this, &ShortcutListModel::refreshRows);
        connect(m_settings, &ShortcutSettings::statusChanged, this, &ShortcutListModel::refreshRows);
        // The reason changes both the row statuses and unavailableText, so both are refreshed.
        connect(m_settings, &ShortcutSettings::unavailableReasonChanged, this, [this] {
            refreshRows();
            emit unavailableTextChanged();
        });
    }
    emit settingsChanged();
    emit unavailableTextChanged();
}

int ShortcutListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_settings ? 0 : int(shortcutActions().size());
}

QVariant ShortcutListModel::data(const QModelIndex& index, int role) const {
    // checkIndex rejects rows out of range, so at() only ever sees a valid row.
    if (!m_settings || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ShortcutActionInfo& info = shortcutActions().at(index.row());
    const QKeyCombination keys = m_settings->keys(info.action);
    const bool isSet = ShortcutSettings::isSet(keys);
    const bool recording = index.row() == m_recordingRow;
    // Under keys that are not set, or while the desktop takes none, there is nothing to say.
    const ShortcutStatus status = isSet && m_settings->unavailableReason().isEmpty()
                                      ? m_settings->status(info.action)
                                      : ShortcutStatus{};
    switch (role) {
    case TitleRole:
        return info.displayTitle();
    case KeysTextRole:
        if (recording)
            return tr("Press the new keys…");
        return isSet ? ShortcutSettings::displayText(keys) : tr("Not set");
    case IsSetRole:
        return isSet;
    case IsRecordingRole:
        return recording;
    case StatusTextRole:
        return status.text;
    case StatusIsProblemRole:
        return status.isProblem;
    default:
        return {};
    }
}

QHash<int, QByteArray> ShortcutListModel::roleNames() const {
    return {
        {TitleRole, "title"},           {KeysTextRole, "keysText"},
        {IsSetRole, "isSet"},           {IsRecordingRole, "isRecording"},
        {StatusTextRole, "statusText"}, {StatusIsProblemRole, "statusIsProblem"},
    };
}

QString ShortcutListModel::unavailableText() const {
    if (!m_settings || m_settings->unavailableReason().isEmpty())
        return {};
    return tr("Global shortcuts do not work here: %1").arg(m_settings->unavailableReason());
}

void ShortcutListModel::startRecording(int row) {
    if (!m_settings || row < 0 || row >= rowCount())
        return;
    m_settings->setSuspended(true);
    setRecording(row, QString());
}

bool ShortcutListModel::keyPressed(int key, int modifiers) {
    if (m_recordingRow < 0 || !m_settings)
        return false;
    // Ctrl, Alt and the like alone are the start of a combination.
    if (isModifierKey(key))
        return true;
    const auto keyboardModifiers = Qt::KeyboardModifiers::fromInt(modifiers);
    // Only a bare Escape cancels. Ctrl+Alt+Escape, for example, goes on to be checked like any
    // other combination.
    if (key == Qt::Key_Escape && keyboardModifiers == Qt::NoModifier) {
        cancelRecording();
        return true;
    }
    const QKeyCombination keys(keyboardModifiers, Qt::Key(key));
    // A refused combination keeps recording open and only updates the error, so the user can
    // simply press other keys.
    if (const QString problem = ShortcutSettings::whyUnusable(keys); !problem.isEmpty()) {
        setRecording(m_recordingRow, problem);
        return true;
    }
    const ShortcutAction action = actionAt(m_recordingRow);
    // Pressing the row's own current keys passes: the owner is this action, and setKeys ignores
    // equal keys. Keys owned by another action give, for example, "Ctrl+Alt+Shift+S is already set
    // for Take a screenshot".
    if (const auto owner = m_settings->actionWithKeys(keys); owner && *owner != action) {
        setRecording(m_recordingRow, tr("%1 is already set for %2")
                                         .arg(ShortcutSettings::displayText(keys),
                                              shortcutActionInfo(*owner).displayTitle()));
        return true;
    }
    // Recording ends before setKeys, so the row refresh that keysChanged triggers reads the new
    // keys instead of the recording prompt. The shortcuts resume last.
    setRecording(-1, QString());
    m_settings->setKeys(action, keys);
    m_settings->setSuspended(false);
    return true;
}

void ShortcutListModel::cancelRecording() {
    if (m_recordingRow < 0)
        return;
    setRecording(-1, QString());
    if (m_settings)
        m_settings->setSuspended(false);
}

void ShortcutListModel::remove(int row) {
    if (!m_settings || row < 0 || row >= rowCount())
        return;
    cancelRecording();
    // An empty combination marks a removed shortcut, and the row then shows "Not set".
    m_settings->setKeys(actionAt(row), QKeyCombination());
}

void ShortcutListModel::restoreDefaults() {
    if (!m_settings)
        return;
    cancelRecording();
    m_settings->restoreDefaults();
}

void ShortcutListModel::setRecording(int row, const QString& error) {
    // A call that changes nothing emits no signal. Only the old and new recording rows are
    // refreshed; when only the error changes, both are the same row and it is signalled twice.
    if (m_recordingRow == row && m_recordingError == error)
        return;
    const int previous = m_recordingRow;
    m_recordingRow = row;
    m_recordingError = error;
    for (const int changed : {previous, row}) {
        if (changed >= 0)
            emit dataChanged(index(changed), index(changed), {KeysTextRole, IsRecordingRole});
    }
    emit recordingChanged();
}

void ShortcutListModel::refreshRows() {
    // Without settings there are no rows, and index(-1) must not be emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}
