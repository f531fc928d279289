#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

struct AudioSourceChoice;
struct AudioSourceInventory;

// What capture records for the user's choice at this moment, and how that reads in the status.
struct AudioCaptureTarget {
    enum class Kind {
        DefaultOutput,      // the default output, as chosen
        Device,             // the chosen output device
        DeviceFallback,     // the chosen device is gone: the default output until it is back
        Application,        // the chosen application's stream alone
        WaitingApplication, // the chosen application plays nothing: silence until it does
        NoOutput,           // nothing to record at all
    };

    Kind kind = Kind::DefaultOutput;
    QString monitorSource; // the source recorded; empty while nothing is
    // The application's stream recorded alone, on the monitor of the device it plays into.
    std::optional<quint32> stream;
    // The device's description or the application's name.
    QString name;

    bool recordsSomething() const { return !monitorSource.isEmpty(); }
    // The status line while capturing this.
    QString statusMessage() const;
    // What is recorded, for the log.
    QString description() const;

    bool operator==(const AudioCaptureTarget&) const = default;
};

// Decides what to record. `current` keeps capture on the stream it already records while that
// stream still fits, so a second stream of the same application does not pull it away.
AudioCaptureTarget resolveCaptureTarget(const AudioSourceChoice& choice,
                                        const AudioSourceInventory& inventory,
                                        const AudioCaptureTarget& current = AudioCaptureTarget());
