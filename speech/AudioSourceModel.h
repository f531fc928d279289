#pragma once

#include "speech/AudioSourceChoice.h"
#include "speech/AudioSourceInventory.h"

#include <QAbstractListModel>
#include <QList>

// What the user can choose to record, for the pickers: the default output, every output device
// by its description and every application that plays, kept up to date as devices and streams
// come and go. The current choice always has a row, also while its device or application is
// absent.
class AudioSourceModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentChanged)

public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        IconNameRole,
        KindRole, // "default", "device" or "application"
        AvailableRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    // The first row: whatever the default output is at the moment.
    static QString defaultOutputLabel();

    explicit AudioSourceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setInventory(const AudioSourceInventory& inventory);
    const AudioSourceChoice& choice() const { return m_choice; }
    void setChoice(const AudioSourceChoice& choice);

    int currentIndex() const;
    QString currentLabel() const;
    // The choice a row stands for.
    AudioSourceChoice choiceAt(int row) const;

    // The user picks a row; whoever keeps the choice takes it from choiceMade.
    Q_INVOKABLE void choose(int row);

signals:
    void choiceMade(const AudioSourceChoice& choice);
    void currentChanged();

private:
    struct Row {
        AudioSourceChoice choice;
        QString label;
        bool available = true;
        bool operator==(const Row&) const = default;
    };

    QList<Row> buildRows() const;
    // Whether the rows changed.
    bool rebuild();

    QList<Row> m_rows;
    AudioSourceInventory m_inventory;
    bool m_hasInventory = false;
    AudioSourceChoice m_choice;
};
