#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct PlayingStream;

// What the user chose to record: the default output (following it when it changes), one output
// device, or one application. Remembered by names that survive restarts and replugging, never by
// the sound server's indexes.
struct AudioSourceChoice {
    enum class Kind { DefaultOutput, Device, Application };

    static inline const QString kStorageKey = QStringLiteral("captureSource");

    Kind kind = Kind::DefaultOutput;
    // The output device's name (Device) or the application's name (Application).
    QString name;
    // The program that plays (Application); empty when the server does not say.
    QString binary;
    // How the device or application was shown when it was chosen, for while it is absent.
    QString label;
    QString iconName;

    static AudioSourceChoice defaultOutput() { return AudioSourceChoice(); }
    static AudioSourceChoice device(const QString& name, const QString& description, const QString& iconName);
    static AudioSourceChoice application(const QString& name, const QString& binary, const QString& iconName);

    // The same thing chosen, whatever it was called when chosen.
    bool sameSourceAs(const AudioSourceChoice& other) const;
    // Whether a playing stream belongs to the chosen application.
    bool matches(const PlayingStream& stream) const;

    QByteArray toJson() const;
    // Nothing unless the bytes describe a choice completely.
    static std::optional<AudioSourceChoice> fromJson(const QByteArray& json);

    // The stored choice, or the default output when nothing usable is stored.
    static AudioSourceChoice load();
    void save() const;

    bool operator==(const AudioSourceChoice&) const = default;
};
