/*
 * Exercises the list model that offers audio sources for choosing: a fixed default-output row,
 * then one row per device, then one row per application. Label, kind, icon, availability and
 * selection are exposed through roles. The sound server's offer arrives through setInventory and
 * the chosen source through setChoice, while choose(row) only emits choiceMade and leaves the
 * current row to be set from outside. A chosen source missing from the inventory keeps a row of
 * its own, with a note in its label. The inventory here holds two browser streams and one meeting
 * stream beside the speakers and the headset.
 */
#include "speech/AudioSourceModel.h"
#include "tests/support/SpeakersAndHeadset.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

AudioSourceInventory inventory() {
    AudioSourceInventory inventory = speakersAndHeadset();
    inventory.streams = {
        {10, 1, QStringLiteral("Browser"), QStringLiteral("browser"), QStringLiteral("web-browser"), false},
        {11, 1, QStringLiteral("Browser"), QStringLiteral("browser"), QStringLiteral("web-browser"), false},
        {12, 2, QStringLiteral("Meeting"), QStringLiteral("meeting"), QStringLiteral("meeting-app"), false},
    };
    return inventory;
}

// Reads the label role of every row, from top to bottom.
QStringList labels(const AudioSourceModel& model) {
    QStringList labels;
    for (int row = 0; row < model.rowCount(); ++row)
        labels.append(model.data(model.index(row), AudioSourceModel::LabelRole).toString());
    return labels;
}

// Reads any role of every row as a string; a bool role comes out as "true" or "false".
QStringList column(const AudioSourceModel& model, int role) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.data(model.index(row), role).toString());
    return values;
}

} // namespace

class TestAudioSourceModel : public QObject {
    Q_OBJECT

private slots:
    // Before any inventory arrives, the model holds only the default-output row, and that row is
    // current.
    void defaultOutputOnlyBeforeTheServerAnswers() {
        AudioSourceModel model;
        QCOMPARE(labels(model), QStringList{QStringLiteral("Default output (follows changes)")});
        QCOMPARE(model.currentIndex(), 0);
        QCOMPARE(model.currentLabel(), QStringLiteral("Default output (follows changes)"));
    }

    void listsDevicesAndApplications() {
        AudioSourceModel model;
        model.setInventory(inventory());
        // The browser's two tabs are one application.
        QCOMPARE(labels(model),
                 (QStringList{QStringLiteral("Default output (follows changes)"),
                              QStringLiteral("Built-in Speakers"), QStringLiteral("USB Headset"),
                              QStringLiteral("Browser"), QStringLiteral("Meeting")}));
        QCOMPARE(column(model, AudioSourceModel::KindRole),
                 (QStringList{QStringLiteral("default"), QStringLiteral("device"), QStringLiteral("device"),
                              QStringLiteral("application"), QStringLiteral("application")}));
        // The default row has an empty icon, while devices and applications take their icons from
        // the inventory.
        QCOMPARE(column(model, AudioSourceModel::IconNameRole),
                 (QStringList{QString(), QStringLiteral("audio-speakers"), QStringLiteral("audio-headset"),
                              QStringLiteral("web-browser"), QStringLiteral("meeting-app")}));
        // roleNames maps LabelRole to the name label, under which views read it.
        QCOMPARE(model.roleNames().value(AudioSourceModel::LabelRole), QByteArray("label"));
    }

    void followsStreamsAsTheyComeAndGo() {
        AudioSourceModel model;
        model.setInventory(inventory());
        // The spy starts after the first inventory, so it counts only the change below.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        AudioSourceInventory later = inventory();
        later.streams.removeLast();
        later.streams.append({13, 2, QStringLiteral("Music"), QStringLiteral("music"), QString(), false});
        model.setInventory(later);
        // Past the default row and the two devices come the applications: Meeting left with stream
        // 12 and Music came with stream 13.
        QCOMPARE(labels(model).mid(3), (QStringList{QStringLiteral("Browser"), QStringLiteral("Music")}));
        // The change is announced as a single model reset.
        QCOMPARE(resets.size(), 1);
        // The same offer again changes nothing.
        model.setInventory(later);
        // An equal inventory causes no reset.
        QCOMPARE(resets.size(), 1);
    }

    void choosingEmitsTheChoice() {
        AudioSourceModel model;
        model.setInventory(inventory());
        QSignalSpy made(&model, &AudioSourceModel::choiceMade);
        // Row 2 is the headset, row 3 the browser and row 0 the default output; row 99 does not
        // exist and emits nothing, hence three choices from four calls.
        model.choose(2);
        model.choose(3);
        model.choose(0);
        model.choose(99);
        QCOMPARE(made.size(), 3);
        // The emitted device choice carries the name, label and icon taken from the inventory.
        QCOMPARE(made.at(0).at(0).value<AudioSourceChoice>(),
                 AudioSourceChoice::device(QStringLiteral("headset"), QStringLiteral("USB Headset"),
                                           QStringLiteral("audio-headset")));
        QCOMPARE(made.at(1).at(0).value<AudioSourceChoice>(),
                 AudioSourceChoice::application(QStringLiteral("Browser"), QStringLiteral("browser"),
                                                QStringLiteral("web-browser")));
        QCOMPARE(made.at(2).at(0).value<AudioSourceChoice>(), AudioSourceChoice::defaultOutput());
        // Choosing is the keeper's business: the model waits to be told.
        QCOMPARE(model.currentIndex(), 0);
    }

    void marksTheCurrentChoice() {
        AudioSourceModel model;
        model.setInventory(inventory());
        QSignalSpy current(&model, &AudioSourceModel::currentChanged);
        // choiceAt(4) is the Meeting application; setting it moves the current row there and
        // signals once.
        model.setChoice(model.choiceAt(4));
        QCOMPARE(model.currentIndex(), 4);
        QCOMPARE(model.currentLabel(), QStringLiteral("Meeting"));
        QCOMPARE(current.size(), 1);
        // Only the current row reports itself as selected.
        QCOMPARE(column(model, AudioSourceModel::SelectedRole),
                 (QStringList{QStringLiteral("false"), QStringLiteral("false"), QStringLiteral("false"),
                              QStringLiteral("false"), QStringLiteral("true")}));
    }

    void absentChoiceKeepsItsRow_data() {
        QTest::addColumn<AudioSourceChoice>("choice");
        QTest::addColumn<QString>("absentLabel");
        // Both rows name a source that the inventory used below does not contain.
        QTest::newRow("device unplugged")
            << AudioSourceChoice::device(QStringLiteral("dock"), QStringLiteral("Dock Speakers"), QString())
            << QStringLiteral("Dock Speakers (not connected)");
        QTest::newRow("application not playing")
            << AudioSourceChoice::application(QStringLiteral("Radio"), QStringLiteral("radio"), QString())
            << QStringLiteral("Radio (not playing)");
    }

    void absentChoiceKeepsItsRow() {
        QFETCH(AudioSourceChoice, choice);
        QFETCH(QString, absentLabel);
        AudioSourceModel model;
        model.setChoice(choice);
        // Before the server has answered nothing is known to be missing.
        QCOMPARE(model.currentLabel(), choice.label);
        // The row is not yet marked available, because only an inventory can show a source as
        // present.
        QCOMPARE(model.data(model.index(model.currentIndex()), AudioSourceModel::AvailableRole).toBool(),
                 false);

        QSignalSpy current(&model, &AudioSourceModel::currentChanged);
        // Once the inventory shows the choice absent, its label gains the note and currentChanged
        // fires once.
        model.setInventory(inventory());
        QCOMPARE(model.currentLabel(), absentLabel);
        QCOMPARE(current.size(), 1);
        // Six rows: the five that come from the inventory, plus one for the absent choice.
        QCOMPARE(model.rowCount(), 6);
        // The extra row maps back to the choice exactly as it was set.
        QCOMPARE(model.choiceAt(model.currentIndex()), choice);
    }

    void chosenApplicationKeepsItsIdentity() {
        // Chosen before its program was known: the playing stream is still the chosen row.
        const AudioSourceChoice meeting =
            AudioSourceChoice::application(QStringLiteral("Meeting"), QString(), QString());
        AudioSourceModel model;
        model.setChoice(meeting);
        model.setInventory(inventory());
        // The meeting stream and the choice share one row instead of appearing twice.
        QCOMPARE(labels(model).count(QStringLiteral("Meeting")), 1);
        QCOMPARE(model.currentLabel(), QStringLiteral("Meeting"));
        QVERIFY(model.data(model.index(model.currentIndex()), AudioSourceModel::AvailableRole).toBool());
        // choiceAt returns the choice as it was set, with its empty program, not one filled in
        // from the stream.
        QCOMPARE(model.choiceAt(model.currentIndex()), meeting);
    }
};

ZAZ_TEST_MAIN(TestAudioSourceModel)
#include "TestAudioSourceModel.moc"
