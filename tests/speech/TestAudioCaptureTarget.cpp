/*
 * Checks how a stored audio source choice and the sound server's inventory become a capture
 * target, what status line each kind of target shows, and how the choice is saved to and loaded
 * from QSettings. The resolve test is table-driven: each row gives a choice, an inventory, the
 * target now being recorded and the target expected from resolveCaptureTarget, which is then
 * compared field by field. Every inventory builds on speakersAndHeadset(), where the speakers are
 * the default device. The expected monitors show that a stream's second field, 1 or 2, puts it on
 * the speakers or on the headset. init empties QSettings before each test, so a choice stored by
 * one test never reaches the next.
 */
#include "speech/AudioCaptureTarget.h"
#include "speech/AudioSourceChoice.h"
#include "speech/AudioSourceInventory.h"
#include "tests/support/SpeakersAndHeadset.h"
#include "tests/support/TestMain.h"

#include <QSettings>
#include <QTest>

namespace {

using Kind = AudioCaptureTarget::Kind;

// Speakers (the default) and a headset; a browser and a music player play, the player paused.
AudioSourceInventory inventory() {
    AudioSourceInventory inventory = speakersAndHeadset();
    // As the expectations read them, the fields are: stream id, the device it plays on (1
    // speakers, 2 headset), name, program, icon and paused; the player plays on the headset.
    inventory.streams = {
        {10, 1, QStringLiteral("Browser"), QStringLiteral("browser"), QStringLiteral("web-browser"), false},
        {11, 2, QStringLiteral("Player"), QStringLiteral("player"), QString(), true},
    };
    return inventory;
}

// Stream and name default to none and empty, which is what the default-output, no-output and
// device rows expect.
AudioCaptureTarget target(Kind kind, const QString& monitor, std::optional<quint32> stream = std::nullopt,
                          const QString& name = QString()) {
    return AudioCaptureTarget{kind, monitor, stream, name};
}

} // namespace

class TestAudioCaptureTarget : public QObject {
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void resolve_data() {
        QTest::addColumn<AudioSourceChoice>("choice");
        QTest::addColumn<AudioSourceInventory>("inventory");
        QTest::addColumn<AudioCaptureTarget>("current");
        QTest::addColumn<AudioCaptureTarget>("expected");

        const AudioSourceChoice headset =
            AudioSourceChoice::device(QStringLiteral("headset"), QStringLiteral("USB Headset"), QString());
        const AudioSourceChoice browser =
            AudioSourceChoice::application(QStringLiteral("Browser"), QStringLiteral("browser"), QString());
        const AudioSourceInventory full = inventory();

        // With no current target, the default output resolves to the monitor of the default
        // device, here the speakers.
        QTest::newRow("default output") << AudioSourceChoice::defaultOutput() << full << AudioCaptureTarget()
                                        << target(Kind::DefaultOutput, QStringLiteral("speakers.monitor"));
        AudioSourceInventory switched = full;
        // Only the default device changes, so the monitor moves to the headset while the choice
        // stays the same.
        switched.defaultDevice = QStringLiteral("headset");
        QTest::newRow("default output, switched")
            << AudioSourceChoice::defaultOutput() << switched << AudioCaptureTarget()
            << target(Kind::DefaultOutput, QStringLiteral("headset.monitor"));
        // An empty inventory has no default device and so no monitor to record, which gives
        // NoOutput with an empty name.
        QTest::newRow("no output at all") << AudioSourceChoice::defaultOutput() << AudioSourceInventory()
                                          << AudioCaptureTarget() << target(Kind::NoOutput, QString());

        // A chosen device is recorded through its own monitor, and its label becomes the target's
        // name.
        QTest::newRow("chosen device") << headset << full << AudioCaptureTarget()
                                       << target(Kind::Device, QStringLiteral("headset.monitor"),
                                                 std::nullopt, QStringLiteral("USB Headset"));
        AudioSourceInventory unplugged = full;
        // Removing the last device and the last stream takes out the headset and the player on it.
        // The target falls back to the speakers' monitor but keeps the headset's label, which the
        // status line needs.
        unplugged.devices.removeLast();
        unplugged.streams.removeLast();
        QTest::newRow("chosen device gone")
            << headset << unplugged << AudioCaptureTarget()
            << target(Kind::DeviceFallback, QStringLiteral("speakers.monitor"), std::nullopt,
                      QStringLiteral("USB Headset"));
        // The fallback needs a default device; with none, the result is NoOutput and the device's
        // label is dropped.
        AudioSourceInventory nothingLeft;
        QTest::newRow("chosen device gone, no default either")
            << headset << nothingLeft << AudioCaptureTarget() << target(Kind::NoOutput, QString());

        // An application is recorded on the monitor of the device its stream plays on: the
        // browser's stream 10 is on the speakers.
        QTest::newRow("application alone, on the monitor of its device")
            << browser << full << AudioCaptureTarget()
            << target(Kind::Application, QStringLiteral("speakers.monitor"), 10u, QStringLiteral("Browser"));
        // No stream matches Meeting, so the target waits with no monitor and no stream but keeps
        // the name for its status line.
        QTest::newRow("application not playing")
            << AudioSourceChoice::application(QStringLiteral("Meeting"), QStringLiteral("meeting"), QString())
            << full << AudioCaptureTarget()
            << target(Kind::WaitingApplication, QString(), std::nullopt, QStringLiteral("Meeting"));
        // A paused stream still matches: the player's stream 11 is taken and recorded on the
        // headset's monitor.
        QTest::newRow("paused application still recorded")
            << AudioSourceChoice::application(QStringLiteral("Player"), QStringLiteral("player"), QString())
            << full << AudioCaptureTarget()
            << target(Kind::Application, QStringLiteral("headset.monitor"), 11u, QStringLiteral("Player"));

        // Two players of one program are told apart by their names.
        AudioSourceInventory twoPlayers = full;
        twoPlayers.streams = {
            {20, 1, QStringLiteral("Alpha"), QStringLiteral("pacat"), QString(), false},
            {21, 1, QStringLiteral("Beta"), QStringLiteral("pacat"), QString(), false},
        };
        // Name and program must both match: Alpha with pacat finds stream 20 and not Beta's 21.
        QTest::newRow("same program, other name")
            << AudioSourceChoice::application(QStringLiteral("Alpha"), QStringLiteral("pacat"), QString())
            << twoPlayers << AudioCaptureTarget()
            << target(Kind::Application, QStringLiteral("speakers.monitor"), 20u, QStringLiteral("Alpha"));
        // The name matches but the program differs, so no stream matches and the target waits.
        QTest::newRow("same name, other program")
            << AudioSourceChoice::application(QStringLiteral("Alpha"), QStringLiteral("other"), QString())
            << twoPlayers << AudioCaptureTarget()
            << target(Kind::WaitingApplication, QString(), std::nullopt, QStringLiteral("Alpha"));
        // An empty program matches by name alone, so Beta finds stream 21.
        QTest::newRow("program unknown when chosen")
            << AudioSourceChoice::application(QStringLiteral("Beta"), QString(), QString()) << twoPlayers
            << AudioCaptureTarget()
            << target(Kind::Application, QStringLiteral("speakers.monitor"), 21u, QStringLiteral("Beta"));

        // One application with several streams (a call and a ringtone, two tabs).
        AudioSourceInventory tabs = full;
        tabs.streams = {
            {30, 1, QStringLiteral("Browser"), QStringLiteral("browser"), QString(), false},
            {31, 2, QStringLiteral("Browser"), QStringLiteral("browser"), QString(), false},
            {32, 1, QStringLiteral("Browser"), QStringLiteral("browser"), QString(), true},
        };
        // Of the playing streams 30 and 31, the higher id 31 is taken, with its headset monitor;
        // 32 has a higher id but is paused and is passed over.
        QTest::newRow("the newest playing stream")
            << browser << tabs << AudioCaptureTarget()
            << target(Kind::Application, QStringLiteral("headset.monitor"), 31u, QStringLiteral("Browser"));
        const AudioCaptureTarget onFirst =
            target(Kind::Application, QStringLiteral("speakers.monitor"), 30u, QStringLiteral("Browser"));
        // A current target on a stream that still plays is kept, even though 31 would win if
        // starting from nothing.
        QTest::newRow("keeps the stream it records") << browser << tabs << onFirst << onFirst;
        AudioSourceInventory firstPaused = tabs;
        // Once stream 30 is paused, the current target gives way to the playing stream 31.
        firstPaused.streams[0].paused = true;
        QTest::newRow("leaves a paused stream for a playing one")
            << browser << firstPaused << onFirst
            << target(Kind::Application, QStringLiteral("headset.monitor"), 31u, QStringLiteral("Browser"));
        AudioSourceInventory allPaused = firstPaused;
        // With 30, 31 and 32 all paused nothing plays, so the target stays on stream 30 instead of
        // switching.
        allPaused.streams[1].paused = true;
        QTest::newRow("keeps a paused stream when none plays") << browser << allPaused << onFirst << onFirst;
    }

    void resolve() {
        QFETCH(AudioSourceChoice, choice);
        QFETCH(AudioSourceInventory, inventory);
        QFETCH(AudioCaptureTarget, current);
        QFETCH(AudioCaptureTarget, expected);
        // The current target is passed in because the expected result can depend on it, as the
        // last three rows show.
        const AudioCaptureTarget resolved = resolveCaptureTarget(choice, inventory, current);
        QCOMPARE(int(resolved.kind), int(expected.kind));
        QCOMPARE(resolved.monitorSource, expected.monitorSource);
        QCOMPARE(resolved.stream, expected.stream);
        QCOMPARE(resolved.name, expected.name);
    }

    void statusMessages_data() {
        QTest::addColumn<AudioCaptureTarget>("target");
        QTest::addColumn<QString>("status");
        // The default-output message names nothing; the device, application and waiting messages
        // are built from the target's name.
        QTest::newRow("default") << target(Kind::DefaultOutput, QStringLiteral("a.monitor"))
                                 << QStringLiteral("✅ Listening to audio!");
        QTest::newRow("device") << target(Kind::Device, QStringLiteral("a.monitor"), {},
                                          QStringLiteral("Headset"))
                                << QStringLiteral("✅ Listening to Headset");
        // The fallback message names the lost device, so the headset's label must survive
        // resolution.
        QTest::newRow("device gone") << target(Kind::DeviceFallback, QStringLiteral("a.monitor"), {},
                                               QStringLiteral("Headset"))
                                     << QStringLiteral(
                                            "⚠️ Headset disconnected - listening to the default output");
        QTest::newRow("application") << target(Kind::Application, QStringLiteral("a.monitor"), 4u,
                                               QStringLiteral("Browser"))
                                     << QStringLiteral("✅ Listening to Browser");
        QTest::newRow("waiting") << target(Kind::WaitingApplication, QString(), {}, QStringLiteral("Browser"))
                                 << QStringLiteral("Waiting for Browser");
        QTest::newRow("no output") << target(Kind::NoOutput, QString())
                                   << QStringLiteral("❌ No display found");
    }

    void statusMessages() {
        QFETCH(AudioCaptureTarget, target);
        QFETCH(QString, status);
        QCOMPARE(target.statusMessage(), status);
    }

    void choiceIsStoredByName_data() {
        QTest::addColumn<AudioSourceChoice>("choice");
        QTest::newRow("default output") << AudioSourceChoice::defaultOutput();
        QTest::newRow("device") << AudioSourceChoice::device(QStringLiteral("alsa_output.usb-headset"),
                                                             QStringLiteral("USB Headset"),
                                                             QStringLiteral("audio-headset"));
        QTest::newRow("application") << AudioSourceChoice::application(
            QStringLiteral("Meeting"), QStringLiteral("meeting"), QStringLiteral("meeting-app"));
    }

    void choiceIsStoredByName() {
        QFETCH(AudioSourceChoice, choice);
        // load() returns the default output before anything is saved; this holds only because init
        // emptied QSettings.
        QCOMPARE(AudioSourceChoice::load(), AudioSourceChoice::defaultOutput());
        // Saving and then loading must give back an equal choice, icon included, for each of the
        // three kinds.
        choice.save();
        QCOMPARE(AudioSourceChoice::load(), choice);
    }

    void unusableStoredChoiceMeansTheDefault_data() {
        QTest::addColumn<QByteArray>("stored");
        // Each row writes raw bytes under the storage key, and load() must answer with the default
        // output instead of failing.
        QTest::newRow("not JSON") << QByteArray("headset");
        QTest::newRow("unknown kind") << QByteArray(R"({"kind":"microphone","name":"mic"})");
        // A label without a name is not enough to load a device choice.
        QTest::newRow("device without a name") << QByteArray(R"({"kind":"device","label":"Headset"})");
        // An application choice with only a program and no name is unusable too.
        QTest::newRow("application without a name") << QByteArray(R"({"kind":"application","binary":"x"})");
    }

    void unusableStoredChoiceMeansTheDefault() {
        QFETCH(QByteArray, stored);
        QSettings().setValue(AudioSourceChoice::kStorageKey, stored);
        QCOMPARE(AudioSourceChoice::load(), AudioSourceChoice::defaultOutput());
    }
};

ZAZ_TEST_MAIN(TestAudioCaptureTarget)
#include "TestAudioCaptureTarget.moc"
