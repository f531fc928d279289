#include "engine/InterviewShortcuts.h"
#include "tests/support/InterviewRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace zaz::test;

// The interview's global shortcuts on a real controller, answered by the real service: each does
// what its button does, and nothing where its button could not be pressed.
class TestInterviewShortcuts : public QObject {
    Q_OBJECT

    InterviewRig m_rig;

    bool run(ShortcutAction action) { return InterviewShortcuts::run(m_rig.controller(), action); }

    // An answer that keeps streaming until someone stops it.
    void streamAnswerTo(const QString& question) {
        m_rig.script().queueAnswer(InterviewModel::stalled(QStringLiteral("Partial words")));
        m_rig.controller().processTranscription(question);
        QTRY_COMPARE(m_rig.controller().liveAnswer(), QStringLiteral("Partial words"));
    }

private slots:
    void initTestCase() {
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }
    void init() { m_rig.makeController(); }
    void cleanup() { m_rig.destroyController(); }

    void nothingBeforeASessionStarts_data() {
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("HOLD") << ShortcutAction::HoldResume
                              << "⏭️ Shortcut HOLD / RESUME does nothing now: no live session";
        QTest::newRow("Send Now") << ShortcutAction::SendNow
                                  << "⏭️ Shortcut Send Now does nothing now: no live session";
        QTest::newRow("screenshot") << ShortcutAction::Screenshot
                                    << "⏭️ Shortcut Take a screenshot does nothing now: no live session";
        QTest::newRow("Stop") << ShortcutAction::StopAnswer
                              << "⏭️ Shortcut Stop the answer does nothing now: no answer is streaming";
        // Not the interview's: the application shows and hides its panel itself.
        QTest::newRow("panel") << ShortcutAction::ShowHidePanel << QString();
    }

    void nothingBeforeASessionStarts() {
        QFETCH(ShortcutAction, action);
        QFETCH(QString, logLine);
        InterviewController& c = m_rig.controller();
        LogCapture log;
        QVERIFY(!run(action));
        QCOMPARE(log.lines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Auto);
        QVERIFY(!c.modes()->holdFinalizationPending());
        QVERIFY(m_rig.script().answerRequests().isEmpty());
    }

    // HOLD forces the utterance being heard to an end, as the button does; the second press
    // resumes AUTO.
    void holdThenResume() {
        QVERIFY(m_rig.startSession());
        InterviewController& c = m_rig.controller();
        m_rig.model().setTranscription(QStringLiteral("What is a closure?"));
        m_rig.script().queueAnswer(QStringLiteral("A function with its surroundings."));
        m_rig.speak();
        LogCapture log;
        QVERIFY(run(ShortcutAction::HoldResume));
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Hold);
        QVERIFY(log.contains(QStringLiteral("🟠 HOLD MODE: Forced finalization of buffered audio")));
        QTRY_COMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("What is a closure?"));
        QVERIFY(c.modes()->holdModeLocked());

        QVERIFY(run(ShortcutAction::HoldResume));
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Auto);
        QVERIFY(!c.modes()->holdModeLocked());
        QVERIFY(log.contains(QStringLiteral("🟢 Resumed AUTO MODE from HOLD")));
    }

    // The HOLD introduction waits for a click on a panel the user is not looking at; the shortcut
    // goes straight into HOLD, also when the button had just opened the introduction.
    void holdPassesOverTheIntroduction_data() {
        QTest::addColumn<bool>("introOpen");
        QTest::newRow("not yet shown") << false;
        QTest::newRow("opened by the button") << true;
    }

    void holdPassesOverTheIntroduction() {
        QFETCH(bool, introOpen);
        QVERIFY(m_rig.startSession());
        InterviewController& c = m_rig.controller();
        c.profileManager()->setNeverShowHoldIntro(false);
        if (introOpen) {
            c.modes()->handleHoldModeClick();
            QVERIFY(c.modes()->showHoldIntro());
        }
        LogCapture log;
        QVERIFY(run(ShortcutAction::HoldResume));
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Hold);
        QVERIFY(c.modes()->holdFinalizationPending());
        QVERIFY(!c.modes()->showHoldIntro());
        // Into HOLD once: one forced end of the utterance.
        QCOMPARE(log.lines().count(QStringLiteral("🟠 HOLD MODE: Forced finalization of buffered audio")),
                 1);
        // The introduction stays for the button next time.
        QVERIFY(!c.profileManager()->neverShowHoldIntro());
    }

    // Stop ends the streaming answer like its button; Send Now then sends the question still
    // shown, once, and only while nothing streams.
    void stopThenSendNow() {
        QVERIFY(m_rig.startSession());
        InterviewController& c = m_rig.controller();
        streamAnswerTo(QStringLiteral("How do you scale writes?"));
        LogCapture log;
        QVERIFY(!run(ShortcutAction::SendNow));
        QVERIFY(log.contains(
            QStringLiteral("⏭️ Shortcut Send Now does nothing now: it sends a heard question in "
                           "AUTO mode while no answer streams")));

        QVERIFY(run(ShortcutAction::StopAnswer));
        QVERIFY(log.contains(QStringLiteral("🗑 Delete clicked - removing streaming Q&A")));
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(!c.isGenerating());
        QTRY_COMPARE(m_rig.model().openStreams(), 0);
        QVERIFY(!run(ShortcutAction::StopAnswer));

        m_rig.script().queueAnswer(QStringLiteral("Partition by key."));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        QVERIFY(run(ShortcutAction::SendNow));
        QVERIFY(log.contains(QStringLiteral("✅ MANUAL SEND: Sent transcription to AI")));
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(m_rig.script().answerRequests().size(), 2);
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("How do you scale writes?"));
        QCOMPARE(m_rig.entries().first().answer, QStringLiteral("Partition by key."));
        // Sent: nothing left to send.
        QVERIFY(!run(ShortcutAction::SendNow));
        QCOMPARE(m_rig.script().answerRequests().size(), 2);
    }

    // The screenshot button is there in CODING mode only, and disabled while an answer streams.
    void screenshotInCodingModeOnly() {
        QVERIFY(m_rig.startSession());
        InterviewController& c = m_rig.controller();
        LogCapture log;
        QVERIFY(!run(ShortcutAction::Screenshot));
        QVERIFY(log.contains(QStringLiteral(
            "⏭️ Shortcut Take a screenshot does nothing now: screenshots are added in CODING mode")));

        c.handleCodingModeClick();
        c.modes()->setCodingBuffer(QStringLiteral("Reverse a list\n"));
        m_rig.script().queueAnswer(InterviewModel::stalled());
        c.handleCodingModeClick(); // send the batch
        QTRY_VERIFY(c.isGenerating());
        log.clear();
        QVERIFY(!run(ShortcutAction::Screenshot));
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("⏭️ Shortcut Take a screenshot does nothing now: Wait for "
                                            "answer to complete before adding screenshots")});

        QVERIFY(run(ShortcutAction::StopAnswer));
        log.clear();
        QVERIFY(run(ShortcutAction::Screenshot));
        // No graphical session here: the button's own failure line shows it was pressed.
        QTRY_VERIFY(log.contains(QStringLiteral("❌ Screenshot capture failed")));
    }
};

ZAZ_TEST_MAIN(TestInterviewShortcuts)
#include "TestInterviewShortcuts.moc"
