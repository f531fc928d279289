/*
 * Turns the user's AudioSourceChoice and the sound server's current AudioSourceInventory into an
 * AudioCaptureTarget, then renders that target as a status line and as a log description.
 * resolveCaptureTarget is the entry point. The defaultOutput helper serves three paths: the
 * default-output choice, the vanished-device fallback and the final return. Each of them yields
 * NoOutput, with an empty monitorSource, when the default device is missing or has no monitor. For
 * applications, the previously resolved target is passed back in so that capture stays on the
 * stream it already records.
 */
#include "speech/AudioCaptureTarget.h"

#include "speech/AudioSourceChoice.h"
#include "speech/AudioSourceInventory.h"

#include <QCoreApplication>

namespace {

// tr() for the status line, under the translation context "AudioCaptureTarget".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(AudioCaptureTarget)
};

// Looks up the default device by its name. Callers pick the Kind and name it reports, e.g.
// DeviceFallback carrying the chosen device's label.
AudioCaptureTarget defaultOutput(const AudioSourceInventory& inventory, AudioCaptureTarget::Kind kind,
                                 const QString& name) {
    const AudioOutputDevice* device = inventory.deviceNamed(inventory.defaultDevice);
    if (!device || device->monitorSource.isEmpty())
        return AudioCaptureTarget{AudioCaptureTarget::Kind::NoOutput, QString(), std::nullopt, QString()};
    return AudioCaptureTarget{kind, device->monitorSource, std::nullopt, name};
}

} // namespace

QString AudioCaptureTarget::statusMessage() const {
    switch (kind) {
    case Kind::DefaultOutput:
        return Texts::tr("✅ Listening to audio!");
    case Kind::Device:
    case Kind::Application:
        return Texts::tr("✅ Listening to %1").arg(name);
    case Kind::DeviceFallback:
        return Texts::tr("⚠️ %1 disconnected - listening to the default output").arg(name);
    case Kind::WaitingApplication:
        return Texts::tr("Waiting for %1").arg(name);
    case Kind::NoOutput:
        break;
    }
    // NoOutput breaks out of the switch to reach this message, as does any value outside the enum.
    return Texts::tr("❌ No display found");
}

QString AudioCaptureTarget::description() const {
    switch (kind) {
    case Kind::Application:
        return QStringLiteral("%1 alone on %2").arg(name, monitorSource);
    case Kind::WaitingApplication:
        return QStringLiteral("nothing until %1 plays").arg(name);
    case Kind::NoOutput:
        return QStringLiteral("nothing, there is no output");
    case Kind::DefaultOutput:
    case Kind::Device:
    case Kind::DeviceFallback:
        break;
    }
    // The three device-like kinds all record a whole monitor, so the log shows just that source's
    // name.
    return monitorSource;
}

AudioCaptureTarget resolveCaptureTarget(const AudioSourceChoice& choice,
                                        const AudioSourceInventory& inventory,
                                        const AudioCaptureTarget& current) {
    using Kind = AudioCaptureTarget::Kind;
    switch (choice.kind) {
    case AudioSourceChoice::Kind::DefaultOutput:
        return defaultOutput(inventory, Kind::DefaultOutput, QString());

    case AudioSourceChoice::Kind::Device: {
        const AudioOutputDevice* device = inventory.deviceNamed(choice.name);
        // A device that is unplugged or lacks a monitor falls back to the default output, keeping
        // the choice's label so the status can name what disconnected.
        if (!device || device->monitorSource.isEmpty())
            return defaultOutput(inventory, Kind::DeviceFallback, choice.label);
        // Prefers the user-facing description, and uses the stable name when the server gives
        // none.
        const QString name = device->description.isEmpty() ? device->name : device->description;
        return AudioCaptureTarget{Kind::Device, device->monitorSource, std::nullopt, name};
    }

    case AudioSourceChoice::Kind::Application: {
        // Of the application's streams: the one recorded now unless it paused while another plays,
        // else the newest playing one, else the newest.
        const PlayingStream* kept = nullptr;
        const PlayingStream* newestPlaying = nullptr;
        const PlayingStream* newest = nullptr;
        for (const PlayingStream& stream : inventory.streams) {
            const AudioOutputDevice* device = inventory.deviceAt(stream.device);
            // Skips other applications' streams and streams whose device is unknown or has no
            // monitor, so every pointer kept below has a monitor to record.
            if (!choice.matches(stream) || !device || device->monitorSource.isEmpty())
                continue;
            // current.stream is std::nullopt unless the last target was an application, so this
            // only matches when capture already records this very stream index.
            if (current.stream == stream.index)
                kept = &stream;
            if (!stream.paused && (!newestPlaying || stream.index > newestPlaying->index))
                newestPlaying = &stream;
            if (!newest || stream.index > newest->index)
                newest = &stream;
        }
        // Example: kept stream 7 is paused while stream 9 plays, so 9 is chosen. If nothing plays
        // at all, paused stream 7 stays rather than jumping to a newer paused stream.
        const PlayingStream* chosen = kept && (!kept->paused || !newestPlaying) ? kept
                                      : newestPlaying                           ? newestPlaying
                                                                                : newest;
        if (!chosen)
            return AudioCaptureTarget{Kind::WaitingApplication, QString(), std::nullopt, choice.label};
        // deviceAt cannot return null here because the loop only kept streams whose device was
        // found.
        return AudioCaptureTarget{Kind::Application, inventory.deviceAt(chosen->device)->monitorSource,
                                  chosen->index, choice.label};
    }
    }
    // Reached only for a choice.kind outside the enum's values.
    return defaultOutput(inventory, Kind::DefaultOutput, QString());
}
