/*
 * A list model for the source pickers, rebuilt from the inventory and the current choice.
 * buildRows puts the default output first, then every device, then one row per distinct
 * application. When the chosen device or application is absent, it is appended as an unavailable
 * row. setInventory and setChoice rebuild and emit currentChanged. choose only emits choiceMade,
 * so the selection moves only once the owner feeds the choice back through setChoice.
 */
#include "speech/AudioSourceModel.h"

#include <algorithm>

AudioSourceModel::AudioSourceModel(QObject* parent)
    : QAbstractListModel(parent) {
    // Built before any inventory arrives: just the default row, plus the chosen device or
    // application under its plain label.
    m_rows = buildRows();
}

int AudioSourceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AudioSourceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return row.label;
    case IconNameRole:
        return row.choice.iconName;
    case KindRole:
        switch (row.choice.kind) {
        case AudioSourceChoice::Kind::DefaultOutput:
            return QStringLiteral("default");
        case AudioSourceChoice::Kind::Device:
            return QStringLiteral("device");
        case AudioSourceChoice::Kind::Application:
            return QStringLiteral("application");
        }
        return {};
    case AvailableRole:
        return row.available;
    case SelectedRole:
        // Selection compares identity only, so a row whose label differs from the stored choice
        // still shows as selected.
        return row.choice.sameSourceAs(m_choice);
    default:
        return {};
    }
}

QHash<int, QByteArray> AudioSourceModel::roleNames() const {
    return {
        {LabelRole, "label"},         {IconNameRole, "iconName"}, {KindRole, "kind"},
        {AvailableRole, "available"}, {SelectedRole, "selected"},
    };
}

void AudioSourceModel::setInventory(const AudioSourceInventory& inventory) {
    // The first inventory is always applied, even if it equals the empty default, because
    // m_hasInventory changes the labels of absent choices.
    if (m_hasInventory && m_inventory == inventory)
        return;
    m_inventory = inventory;
    m_hasInventory = true;
    const int before = currentIndex();
    const QString beforeLabel = currentLabel();
    rebuild();
    // Compares the label as well as the index, since a rebuild can rename the current row (adding
    // "(not connected)") without moving it.
    if (currentIndex() != before || currentLabel() != beforeLabel)
        emit currentChanged();
}

void AudioSourceModel::setChoice(const AudioSourceChoice& choice) {
    if (m_choice == choice)
        return;
    m_choice = choice;
    // Without new rows, the marks still move.
    if (!rebuild())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    emit currentChanged();
}

int AudioSourceModel::currentIndex() const {
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&](const Row& row) { return row.choice.sameSourceAs(m_choice); });
    // -1 when no row stands for the current choice.
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

QString AudioSourceModel::currentLabel() const {
    const int row = currentIndex();
    return row < 0 ? QString() : m_rows.at(row).label;
}

AudioSourceChoice AudioSourceModel::choiceAt(int row) const {
    // An out-of-range row reads as the default output.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).choice : AudioSourceChoice::defaultOutput();
}

void AudioSourceModel::choose(int row) {
    if (row < 0 || row >= m_rows.size())
        return;
    emit choiceMade(m_rows.at(row).choice);
}

QString AudioSourceModel::defaultOutputLabel() {
    return tr("Default output (follows changes)");
}

QList<AudioSourceModel::Row> AudioSourceModel::buildRows() const {
    QList<Row> rows{{AudioSourceChoice::defaultOutput(), defaultOutputLabel(), true}};
    // Deduplicates by sameSourceAs, so two streams of one application give a single row.
    const auto has = [&rows](const AudioSourceChoice& choice) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const Row& row) { return row.choice.sameSourceAs(choice); });
    };

    for (const AudioOutputDevice& device : m_inventory.devices) {
        const AudioSourceChoice choice =
            AudioSourceChoice::device(device.name, device.description, device.iconName);
        rows.append({choice, choice.label, true});
    }
    // An absent chosen device still gets a row, marked unavailable. The "(not connected)" suffix
    // is added only once an inventory has been seen.
    if (m_choice.kind == AudioSourceChoice::Kind::Device && !has(m_choice))
        rows.append({m_choice, m_hasInventory ? tr("%1 (not connected)").arg(m_choice.label) : m_choice.label,
                     false});

    // Example: a stream matching the chosen application reuses m_choice, so its row keeps the
    // label and icon it was chosen with. has() then stops a second stream of the same application
    // from adding another row.
    for (const PlayingStream& stream : m_inventory.streams) {
        // The chosen application keeps the identity it was chosen by.
        const AudioSourceChoice choice =
            m_choice.matches(stream) ? m_choice
                                     : AudioSourceChoice::application(
                                           stream.applicationName, stream.applicationBinary, stream.iconName);
        if (!has(choice))
            rows.append({choice, choice.label, true});
    }
    // An absent chosen application likewise gets an unavailable row, with "(not playing)" once an
    // inventory is known.
    if (m_choice.kind == AudioSourceChoice::Kind::Application && !has(m_choice))
        rows.append(
            {m_choice, m_hasInventory ? tr("%1 (not playing)").arg(m_choice.label) : m_choice.label, false});
    return rows;
}

bool AudioSourceModel::rebuild() {
    QList<Row> rows = buildRows();
    // Equal rows leave the view untouched and return false, letting setChoice send only a
    // SelectedRole change.
    if (rows == m_rows)
        return false;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return true;
}
