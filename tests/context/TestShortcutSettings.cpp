/*
 * Checks ShortcutSettings on its own and through a ShortcutListModel attached with setSettings. It
 * covers the default keys, how changes are stored as text in QSettings under kGroup, how unusable
 * stored text falls back to the default with a logged warning, restoring defaults, recording new
 * keys, removing keys, and the status the model reports. init empties QSettings before every test,
 * so each test starts from the defaults. While the model records, the settings report isSuspended.
 * The recording ends on accepted keys, on Escape, or when the model is destroyed.
 */
#include "context/ShortcutListModel.h"
#include "context/ShortcutSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Reads the raw stored value at kGroup/id, without parsing it through ShortcutSettings; a key
// never written gives an invalid QVariant.
QVariant stored(const QString& id) {
    return QSettings().value(ShortcutSettings::kGroup + QLatin1Char('/') + id);
}

// Reads one role of one model row as text.
QString row(const ShortcutListModel& model, int index, ShortcutListModel::Role role) {
    return model.data(model.index(index), role).toString();
}

// Row positions follow the model's order of actions: the tests rely on row 1 being HoldResume, row
// 2 SendNow and row 3 Screenshot.
constexpr int kHoldRow = 1;
constexpr int kSendNowRow = 2;

} // namespace

class TestShortcutSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt runs init before each test slot, so writes left by one test never change the next one's
    // defaults.
    void init() { QSettings().clear(); }

    void defaultsUntilTheUserChangesThem() {
        const ShortcutSettings settings;
        QCOMPARE(settings.keys(ShortcutAction::ShowHidePanel), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Z);
        QCOMPARE(settings.keys(ShortcutAction::HoldResume), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Space);
        QCOMPARE(settings.keys(ShortcutAction::SendNow), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Return);
        QCOMPARE(settings.keys(ShortcutAction::Screenshot), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S);
        QCOMPARE(settings.keys(ShortcutAction::StopAnswer), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_X);
        // No two actions share keys, and every default could have been set by the user.
        QSet<int> seen;
        // The combined int is the set key, so two actions with equal defaults fail here; an empty
        // whyUnusable result means the keys pass the same checks that user input must pass.
        for (const ShortcutActionInfo& info : shortcutActions()) {
            QVERIFY(!seen.contains(info.defaultKeys.toCombined()));
            seen.insert(info.defaultKeys.toCombined());
            QVERIFY2(ShortcutSettings::whyUnusable(info.defaultKeys).isEmpty(), qPrintable(info.title));
        }
    }

    void changesAreStoredAsPortableTextAndReadBack() {
        {
            // The block ends this ShortcutSettings before the stored text is checked and a second
            // instance reads it back.
            ShortcutSettings settings;
            QSignalSpy changed(&settings, &ShortcutSettings::keysChanged);
            zaz::test::LogCapture log;
            settings.setKeys(ShortcutAction::HoldResume, Qt::META | Qt::SHIFT | Qt::Key_F9);
            // An empty combination removes the shortcut.
            settings.setKeys(ShortcutAction::SendNow, QKeyCombination());
            // Each setKeys call emits keysChanged once.
            QCOMPARE(changed.count(), 2);
            QCOMPARE(log.lines(), (QStringList{"⌨️ Shortcut for HOLD / RESUME set to Meta+Shift+F9",
                                               "⌨️ Shortcut for Send Now removed"}));
        }
        QCOMPARE(stored("holdResume").toString(), QStringLiteral("Meta+Shift+F9"));
        // A removed shortcut is stored as an empty string, not deleted, so it stays unset instead
        // of returning to its default.
        QCOMPARE(stored("sendNow").toString(), QString());
        // An action never changed is not written at all, which is what lets its default apply.
        QVERIFY(!stored("showHidePanel").isValid());

        const ShortcutSettings reread;
        QCOMPARE(reread.keys(ShortcutAction::HoldResume), Qt::META | Qt::SHIFT | Qt::Key_F9);
        QCOMPARE(reread.keys(ShortcutAction::SendNow), QKeyCombination());
        QCOMPARE(reread.keys(ShortcutAction::ShowHidePanel), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Z);
    }

    // Written by hand or by another version: what cannot be a shortcut is not taken as one.
    void unusableStoredKeysFallBackToTheDefault_data() {
        QTest::addColumn<QString>("text");
        // Each row breaks a different rule: text that does not parse, more than one combination,
        // no modifier, Shift alone, and a key outside the usable set.
        QTest::newRow("not keys") << "Ctrl+Banana";
        QTest::newRow("two combinations") << "Ctrl+Alt+K, Ctrl+Alt+L";
        QTest::newRow("no modifier") << "K";
        QTest::newRow("only Shift") << "Shift+K";
        QTest::newRow("a media key") << "Ctrl+Volume Up";
    }

    void unusableStoredKeysFallBackToTheDefault() {
        QFETCH(QString, text);
        // The value is written before the ShortcutSettings is constructed, so the constructor is
        // what reads and rejects it.
        QSettings().setValue(ShortcutSettings::kGroup + QStringLiteral("/screenshot"), text);
        zaz::test::LogCapture log;
        const ShortcutSettings settings;
        QCOMPARE(settings.keys(ShortcutAction::Screenshot), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S);
        // The warning quotes the stored text as it was and names the default by its display text.
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("⚠️ Stored shortcut \"%1\" for Take a screenshot is "
                                            "not usable; using Ctrl+Alt+Shift+S")
                                 .arg(text)});
    }

    void restoringDefaultsForgetsEveryChange() {
        ShortcutSettings settings;
        settings.setKeys(ShortcutAction::StopAnswer, QKeyCombination());
        settings.setKeys(ShortcutAction::Screenshot, Qt::CTRL | Qt::ALT | Qt::Key_P);
        // The spy starts after the two changes, so it counts only restoreDefaults, which emits
        // once for all actions.
        QSignalSpy changed(&settings, &ShortcutSettings::keysChanged);
        settings.restoreDefaults();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.keys(ShortcutAction::StopAnswer), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_X);
        QCOMPARE(settings.keys(ShortcutAction::Screenshot), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S);
        // Restoring removes every stored entry instead of writing the defaults back.
        QVERIFY(QSettings().childKeys().isEmpty() && QSettings().childGroups().isEmpty());
    }

    // ---- recording new keys in the settings ----------------------------------------------

    // Each press is (key, modifiers); what the HOLD row ends up with, and the refusal shown.
    void recording_data() {
        QTest::addColumn<QList<QKeyCombination>>("presses");
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<bool>("stillRecording");
        QTest::addColumn<QString>("error");
        const QKeyCombination holdDefault = Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Space;

        // A press whose key is itself a modifier does not end the recording; only the third press,
        // with a real key, is taken.
        QTest::newRow("modifiers first, then the key")
            << QList<QKeyCombination>{QKeyCombination(Qt::ControlModifier, Qt::Key_Control),
                                      QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Alt),
                                      Qt::CTRL | Qt::ALT | Qt::Key_K}
            << QKeyCombination(Qt::CTRL | Qt::ALT | Qt::Key_K) << false << QString();
        QTest::newRow("Super") << QList<QKeyCombination>{Qt::META | Qt::SHIFT | Qt::Key_F12}
                               << QKeyCombination(Qt::META | Qt::SHIFT | Qt::Key_F12) << false << QString();
        // Pressing the row's current keys again is accepted and not treated as a conflict with
        // itself.
        QTest::newRow("its own keys again")
            << QList<QKeyCombination>{holdDefault} << holdDefault << false << QString();
        QTest::newRow("a key alone")
            << QList<QKeyCombination>{QKeyCombination(Qt::Key_K)} << holdDefault << true
            << "Add Ctrl, Alt or Super: without them the keys would be taken from your typing";
        QTest::newRow("Shift only")
            << QList<QKeyCombination>{Qt::SHIFT | Qt::Key_K} << holdDefault << true
            << "Add Ctrl, Alt or Super: without them the keys would be taken from your typing";
        QTest::newRow("keypad") << QList<QKeyCombination>{QKeyCombination(
                                       Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)}
                                << holdDefault << true
                                << "Keypad keys cannot be a shortcut; use the main keys";
        QTest::newRow("media key")
            << QList<QKeyCombination>{Qt::CTRL | Qt::Key_VolumeUp} << holdDefault << true
            << "That key cannot be a shortcut; use a letter, digit, function or arrow key";
        // Ctrl+Alt+Shift+X is StopAnswer's default, so HOLD cannot take it.
        QTest::newRow("another action's keys")
            << QList<QKeyCombination>{Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_X} << holdDefault << true
            << "Ctrl+Alt+Shift+X is already set for Stop the answer";
        // A refusal keeps the recording open, and the next usable press is taken and clears the
        // error.
        QTest::newRow("refused, then good keys")
            << QList<QKeyCombination>{QKeyCombination(Qt::Key_K), Qt::ALT | Qt::Key_Period}
            << QKeyCombination(Qt::ALT | Qt::Key_Period) << false << QString();
        // Escape ends the recording with the keys unchanged and no error.
        QTest::newRow("Escape cancels")
            << QList<QKeyCombination>{QKeyCombination(Qt::Key_Escape)} << holdDefault << false << QString();
    }

    void recording() {
        QFETCH(QList<QKeyCombination>, presses);
        QFETCH(QKeyCombination, keys);
        QFETCH(bool, stillRecording);
        QFETCH(QString, error);
        ShortcutSettings settings;
        ShortcutListModel model;
        model.setSettings(&settings);

        // Starting a recording suspends the settings and replaces the row's keys text with a
        // prompt.
        model.startRecording(kHoldRow);
        QCOMPARE(model.recordingRow(), kHoldRow);
        QVERIFY(settings.isSuspended());
        QCOMPARE(row(model, kHoldRow, ShortcutListModel::KeysTextRole),
                 QStringLiteral("Press the new keys…"));
        for (const QKeyCombination press : presses)
            QVERIFY(model.keyPressed(press.key(), press.keyboardModifiers().toInt()));

        QCOMPARE(settings.keys(ShortcutAction::HoldResume), keys);
        // A recordingRow of -1 means no recording is running.
        QCOMPARE(model.recordingRow(), stillRecording ? kHoldRow : -1);
        QCOMPARE(settings.isSuspended(), stillRecording);
        QCOMPARE(model.recordingError(), error);
        // Once the recording is over, the row shows the display text of whatever keys the action
        // now has.
        if (!stillRecording)
            QCOMPARE(row(model, kHoldRow, ShortcutListModel::KeysTextRole),
                     ShortcutSettings::displayText(keys));
    }

    // Keys go to the recording only: with none running, a press is not the model's.
    void keysWithoutARecordingAreLeftAlone() {
        ShortcutSettings settings;
        ShortcutListModel model;
        model.setSettings(&settings);
        // With no recording, keyPressed returns false, leaving the press to the rest of the
        // program, and nothing is suspended.
        QVERIFY(!model.keyPressed(Qt::Key_K, (Qt::ControlModifier | Qt::AltModifier).toInt()));
        QVERIFY(!settings.isSuspended());
    }

    void removingAShortcut() {
        ShortcutSettings settings;
        ShortcutListModel model;
        model.setSettings(&settings);
        QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
        // remove stores the empty value as setKeys does and emits dataChanged for the row.
        model.remove(kSendNowRow);
        QCOMPARE(settings.keys(ShortcutAction::SendNow), QKeyCombination());
        QCOMPARE(stored("sendNow").toString(), QString());
        QVERIFY(!rows.isEmpty());
        QCOMPARE(row(model, kSendNowRow, ShortcutListModel::KeysTextRole), QStringLiteral("Not set"));
        QVERIFY(!model.data(model.index(kSendNowRow), ShortcutListModel::IsSetRole).toBool());
        // Keys set free can go to another action.
        model.startRecording(kHoldRow);
        // These were SendNow's default keys; after the removal they are free, so HOLD accepts
        // them.
        model.keyPressed(Qt::Key_Return, (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier).toInt());
        QCOMPARE(settings.keys(ShortcutAction::HoldResume), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Return);

        // The model's restoreDefaults gives each action its default back, undoing both the removal
        // and the reassignment.
        model.restoreDefaults();
        QCOMPARE(settings.keys(ShortcutAction::SendNow), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Return);
        QCOMPARE(settings.keys(ShortcutAction::HoldResume), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Space);
    }

    // Closing the settings in the middle of a recording gives the shortcuts back.
    void aRecordingEndsWithTheScreen() {
        ShortcutSettings settings;
        auto model = std::make_unique<ShortcutListModel>();
        model->setSettings(&settings);
        model->startRecording(0);
        QVERIFY(settings.isSuspended());
        // Destroying the model mid-recording ends the recording and lifts the suspension.
        model.reset();
        QVERIFY(!settings.isSuspended());
    }

    void whatTheDesktopMadeOfThem() {
        ShortcutSettings settings;
        ShortcutListModel model;
        model.setSettings(&settings);
        QSignalSpy unavailable(&model, &ShortcutListModel::unavailableTextChanged);

        // A status is a text plus a flag for whether it is a problem; the model exposes both as
        // roles.
        settings.setStatus(ShortcutAction::Screenshot, {QStringLiteral("Held by another program"), true});
        settings.setStatus(ShortcutAction::HoldResume, {QStringLiteral("The desktop set Ctrl+F5"), false});
        QCOMPARE(row(model, 3, ShortcutListModel::StatusTextRole), QStringLiteral("Held by another program"));
        QVERIFY(model.data(model.index(3), ShortcutListModel::StatusIsProblemRole).toBool());
        QCOMPARE(row(model, kHoldRow, ShortcutListModel::StatusTextRole),
                 QStringLiteral("The desktop set Ctrl+F5"));
        QVERIFY(!model.data(model.index(kHoldRow), ShortcutListModel::StatusIsProblemRole).toBool());
        // unavailableText stays empty while only per-action statuses are set.
        QCOMPARE(model.unavailableText(), QString());

        // A removed shortcut has nothing to report.
        model.remove(3);
        QCOMPARE(row(model, 3, ShortcutListModel::StatusTextRole), QString());

        // Where the desktop takes none at all, one line says so instead of one per row.
        settings.setUnavailableReason(QStringLiteral("no X server"));
        QCOMPARE(unavailable.count(), 1);
        QCOMPARE(model.unavailableText(), QStringLiteral("Global shortcuts do not work here: no X server"));
        QCOMPARE(row(model, kHoldRow, ShortcutListModel::StatusTextRole), QString());
    }
};

ZAZ_TEST_MAIN(TestShortcutSettings)
#include "TestShortcutSettings.moc"
