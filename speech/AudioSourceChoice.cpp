/*
 * Builds, compares, matches and persists AudioSourceChoice values. A choice is serialized to
 * compact JSON with a "kind" string and, for devices and applications, name, binary, label and
 * iconName. fromJson rejects an unknown kind or a missing name. load and save keep that JSON in
 * QSettings under kStorageKey, and load falls back to the default output whenever nothing usable
 * is stored.
 */
#include "speech/AudioSourceChoice.h"

#include "speech/AudioSourceInventory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

const QString kDefaultOutput = QStringLiteral("defaultOutput");
const QString kDevice = QStringLiteral("device");
const QString kApplication = QStringLiteral("application");

} // namespace

AudioSourceChoice AudioSourceChoice::device(const QString& name, const QString& description,
                                            const QString& iconName) {
    // A device without a description is labelled by its name.
    return AudioSourceChoice{Kind::Device, name, QString(), description.isEmpty() ? name : description,
                             iconName};
}

AudioSourceChoice AudioSourceChoice::application(const QString& name, const QString& binary,
                                                 const QString& iconName) {
    return AudioSourceChoice{Kind::Application, name, binary, name, iconName};
}

bool AudioSourceChoice::sameSourceAs(const AudioSourceChoice& other) const {
    // label and iconName are left out of the comparison, so a device whose description changed is
    // still the same choice.
    return kind == other.kind && name == other.name && binary == other.binary;
}

bool AudioSourceChoice::matches(const PlayingStream& stream) const {
    if (kind != Kind::Application)
        return false;
    // Two players of the same program are told apart by their names; the program only narrows.
    if (stream.applicationName != name)
        return false;
    // An empty binary on either side counts as a match, e.g. a choice "Player" with binary
    // "player-bin" matches a stream named "Player" that reports no binary.
    return binary.isEmpty() || stream.applicationBinary.isEmpty() || stream.applicationBinary == binary;
}

QByteArray AudioSourceChoice::toJson() const {
    QJsonObject json;
    switch (kind) {
    case Kind::DefaultOutput:
        json.insert(QStringLiteral("kind"), kDefaultOutput);
        break;
    case Kind::Device:
        json.insert(QStringLiteral("kind"), kDevice);
        break;
    case Kind::Application:
        json.insert(QStringLiteral("kind"), kApplication);
        break;
    }
    // The default output needs no identity, so its JSON carries only the kind.
    if (kind != Kind::DefaultOutput) {
        json.insert(QStringLiteral("name"), name);
        json.insert(QStringLiteral("binary"), binary);
        json.insert(QStringLiteral("label"), label);
        json.insert(QStringLiteral("iconName"), iconName);
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<AudioSourceChoice> AudioSourceChoice::fromJson(const QByteArray& json) {
    // Malformed bytes give an empty object. Its missing "kind" reads as an empty string, which
    // ends in std::nullopt below.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QString kindText = object.value(QStringLiteral("kind")).toString();
    if (kindText == kDefaultOutput)
        return defaultOutput();
    AudioSourceChoice choice;
    if (kindText == kDevice)
        choice.kind = Kind::Device;
    else if (kindText == kApplication)
        choice.kind = Kind::Application;
    else
        return std::nullopt;
    choice.name = object.value(QStringLiteral("name")).toString();
    choice.binary = object.value(QStringLiteral("binary")).toString();
    choice.label = object.value(QStringLiteral("label")).toString();
    choice.iconName = object.value(QStringLiteral("iconName")).toString();
    // sameSourceAs and matches rely on the name, so a choice without one is rejected. A missing
    // label falls back to the name.
    if (choice.name.isEmpty())
        return std::nullopt;
    if (choice.label.isEmpty())
        choice.label = choice.name;
    return choice;
}

AudioSourceChoice AudioSourceChoice::load() {
    const QVariant stored = QSettings().value(kStorageKey);
    if (!stored.isValid())
        return defaultOutput();
    // Stored bytes that fromJson rejects also give the default output.
    return fromJson(stored.toByteArray()).value_or(defaultOutput());
}

void AudioSourceChoice::save() const {
    QSettings().setValue(kStorageKey, toJson());
}
