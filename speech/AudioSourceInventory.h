#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One output device of the sound server (speakers, a headset), with the source that monitors it.
struct AudioOutputDevice {
    quint32 index = 0;
    QString name;        // stable across restarts and replugging
    QString description; // what the user calls it
    QString monitorSource;
    QString iconName;

    bool operator==(const AudioOutputDevice&) const = default;
};

// One stream an application is playing into an output device.
struct PlayingStream {
    quint32 index = 0;
    quint32 device = 0; // index of the output device it plays into
    QString applicationName;
    QString applicationBinary;
    QString iconName;
    bool paused = false;

    bool operator==(const PlayingStream&) const = default;
};

// What the sound server offers to record at one moment.
struct AudioSourceInventory {
    QString defaultDevice; // name of the default output device; empty when there is none
    QList<AudioOutputDevice> devices;
    QList<PlayingStream> streams;

    const AudioOutputDevice* deviceNamed(const QString& name) const;
    const AudioOutputDevice* deviceAt(quint32 index) const;

    bool operator==(const AudioSourceInventory&) const = default;
};
