#pragma once

#include "context/ShortcutSettings.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The settings' list of global shortcuts: one row per action with its keys and what the desktop
// made of them, and the recording of new keys. Recording starts with startRecording(row); every
// key the view then receives goes to keyPressed() until a usable combination is pressed (it
// replaces the old one), Escape is pressed or the recording is cancelled. While recording, the
// shortcuts stand aside so that pressing the current keys records them instead of running them.
class ShortcutListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ShortcutSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(int recordingRow READ recordingRow NOTIFY recordingChanged)
    // Why the last keys pressed while recording were refused; empty when they were not.
    Q_PROPERTY(QString recordingError READ recordingError NOTIFY recordingChanged)
    // The line the settings show when this desktop cannot have global shortcuts; empty when it can.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY unavailableTextChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        KeysTextRole,
        IsSetRole,
        IsRecordingRole,
        StatusTextRole,
        StatusIsProblemRole,
    };

    explicit ShortcutListModel(QObject* parent = nullptr);
    ~ShortcutListModel() override;

    ShortcutSettings* settings() const { return m_settings; }
    void setSettings(ShortcutSettings* settings);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int recordingRow() const { return m_recordingRow; }
    QString recordingError() const { return m_recordingError; }
    QString unavailableText() const;

    Q_INVOKABLE void startRecording(int row);
    // A key press (Qt::Key and Qt::KeyboardModifiers) while recording; true when it was taken.
    Q_INVOKABLE bool keyPressed(int key, int modifiers);
    Q_INVOKABLE void cancelRecording();
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void restoreDefaults();

signals:
    void settingsChanged();
    void recordingChanged();
    void unavailableTextChanged();

private:
    void setRecording(int row, const QString& error);
    void refreshRows();

    QPointer<ShortcutSettings> m_settings;
    int m_recordingRow = -1;
    QString m_recordingError;
};
