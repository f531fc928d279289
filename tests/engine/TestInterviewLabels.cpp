/*
 * Checks the texts and switches that InterviewLabels derives from a live controller, read through
 * its labels() object while the rig drives sessions, modes, the audio source and the scripted
 * model. The backend starts once for the whole test case, and each test function gets a fresh
 * controller from init() that cleanup() destroys, so no mode, buffer or screenshot carries over
 * between tests. Signal spies and a recording lambda check that each label signal fires only for
 * its own change. QTRY macros wait where the capture start or answer streaming finishes
 * asynchronously.
 */
#include "engine/InterviewLabels.h"
#include "tests/support/InterviewRig.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace zaz::test;

// The texts and switches the overlay shows, derived from a live interview on the real service:
// each is announced on its own change only, and the status line follows the capture.
class TestInterviewLabels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // startBackend returns an empty string on success and a description of the problem
        // otherwise; a failure here in initTestCase makes QtTest skip every test function.
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }
    void init() { m_rig.makeController(); }
    void cleanup() { m_rig.destroyController(); }

    // Each derived text announces itself, and only when it has changed.
    void derivedTextsAnnounceOnlyTheirOwnChanges() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // The spies are created after the session has started, so only the emissions caused by the
        // clicks and the stop below are counted.
        QSignalSpy codingButton(c.labels(), &InterviewLabels::codingButtonLabelChanged);
        QSignalSpy startButton(c.labels(), &InterviewLabels::startButtonLabelChanged);
        const QString before = c.labels()->codingButtonLabel();
        c.handleCodingModeClick();
        QVERIFY(c.labels()->codingButtonLabel() != before);
        QCOMPARE(codingButton.count(), 1);
        QCOMPARE(startButton.count(), 0);
        c.handleCodingModeClick(); // nothing to send: no label changes
        QCOMPARE(codingButton.count(), 1);
        c.stopInterviewSession();
        QCOMPARE(startButton.count(), 1);
    }

    void startButtonSaysStartingWhileTheCaptureComesUp() {
        InterviewController& c = m_rig.controller();
        QStringList labels;
        connect(c.labels(), &InterviewLabels::startButtonLabelChanged, this, [&] {
            // Consecutive repeats are dropped, so the list records the sequence of distinct texts
            // rather than how many times the signal was emitted.
            if (labels.isEmpty() || labels.last() != c.labels()->startButtonLabel())
                labels.append(c.labels()->startButtonLabel());
        });
        // Holding starts keeps the capture from coming up, which freezes the controller in its
        // starting state long enough to read the intermediate texts.
        m_rig.audioSource().holdStarts();
        c.toggleSession();
        QVERIFY(c.isStartingSession());
        QCOMPARE(c.labels()->startButtonLabel(), QStringLiteral("Starting..."));
        // The status line tells how far the capture is, and it is not yet listening.
        QCOMPARE(c.labels()->statusText(), QStringLiteral("Starting stream..."));
        QVERIFY(!c.labels()->isAudioInterrupted());
        m_rig.audioSource().releaseStarts();
        QTRY_VERIFY(!c.isStartingSession());
        QCOMPARE(labels, (QStringList{QStringLiteral("Starting..."), QStringLiteral("Stop Copilot")}));
        QCOMPARE(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"));
    }

    void brokenStreamSaysSoUntilItIsBack() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // Entering HOLD before the break shows that the restored status names the current mode,
        // HOLD muted, rather than the AUTO default.
        c.modes()->handleHoldModeClick();
        // The reason passed to breakStream appears in parentheses inside the warning, and the
        // interrupted flag stays set until the stream is restored.
        m_rig.audioSource().breakStream(QStringLiteral("Connection terminated"));
        QCOMPARE(c.labels()->statusText(),
                 QStringLiteral("⚠️ Audio interrupted (Connection terminated), reconnecting..."));
        QVERIFY(c.labels()->isAudioInterrupted());
        m_rig.audioSource().restoreStream();
        QCOMPARE(c.labels()->statusText(), QStringLiteral("HOLD MODE - Muted"));
        QVERIFY(!c.labels()->isAudioInterrupted());
    }

    void statusSaysWhatTheChosenSourceGives() {
        using Kind = AudioCaptureTarget::Kind;
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // The chosen headset is gone: the default output is heard, and the status says so.
        m_rig.audioSource().moveTo({Kind::DeviceFallback, QStringLiteral("engine-test.monitor"), std::nullopt,
                                    QStringLiteral("Headset")});
        QCOMPARE(c.labels()->statusText(),
                 QStringLiteral("⚠️ Headset disconnected - listening to the default output"));
        QVERIFY(!c.labels()->isAudioInterrupted());
        // The chosen application plays nothing: nothing is heard.
        m_rig.audioSource().moveTo(
            {Kind::WaitingApplication, QString(), std::nullopt, QStringLiteral("Meeting")});
        // A waiting target has no monitor and no index, and the labels treat it as interrupted
        // while naming the application in the status.
        QCOMPARE(c.labels()->statusText(), QStringLiteral("Waiting for Meeting"));
        QVERIFY(c.labels()->isAudioInterrupted());
        // Once the application target has a monitor and stream index 7, the status returns to the
        // mode line, while the capture keeps its own separate message naming the source.
        m_rig.audioSource().moveTo(
            {Kind::Application, QStringLiteral("engine-test.monitor"), 7u, QStringLiteral("Meeting")});
        QCOMPARE(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"));
        QVERIFY(!c.labels()->isAudioInterrupted());
        QCOMPARE(m_rig.capture().statusMessage(), QStringLiteral("✅ Listening to Meeting"));
    }

    void contextBadge() {
        InterviewController& c = m_rig.controller();
        QCOMPARE(c.labels()->contextBadgeIcon(), QStringLiteral("💡"));
        QCOMPARE(c.labels()->contextBadgeText(), QStringLiteral("General experience"));
        QSignalSpy changed(c.labels(), &InterviewLabels::candidateContextChanged);
        m_rig.context().saveManualContext(QStringLiteral("Some notes"));
        // Saving may emit the signal more than once, so only at least one emission is required.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(c.labels()->contextBadgeIcon(), QStringLiteral("🎓"));
        QCOMPARE(c.labels()->contextBadgeText(), QStringLiteral("From your context"));
    }

    // The coding button and the status both follow the buffer: with an empty buffer the button
    // offers to send, and with two heard lines both show the count 2.
    void sendLabelCountsBufferedLines() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        QCOMPARE(c.labels()->codingButtonLabel(), QStringLiteral("CODING"));
        c.handleCodingModeClick();
        QCOMPARE(c.labels()->codingButtonLabel(), QStringLiteral("🚀 SEND TO AI"));
        QCOMPARE(c.labels()->statusText(), QStringLiteral("CODING MODE - Ready"));
        m_rig.hear(QStringLiteral("Reverse a string."));
        m_rig.hear(QStringLiteral("Then sort the words."));
        QCOMPARE(c.labels()->codingBufferQuestionCount(), 2);
        QCOMPARE(c.labels()->codingButtonLabel(), QStringLiteral("🚀 SEND (2)"));
        QCOMPARE(c.labels()->statusText(), QStringLiteral("CODING MODE - 2 buffered"));
        QCOMPARE(c.labels()->composerTitle(), QStringLiteral("Q1:"));
        // Appending only spaces and blank lines leaves the count at 2, so whitespace-only lines
        // are not counted as questions.
        c.modes()->setCodingBuffer(c.modes()->codingBuffer() + QStringLiteral("   \n\n"));
        QCOMPARE(c.labels()->codingBufferQuestionCount(), 2);
    }

    void screenshotButtonWaitsForTheAnswer() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // A stalled answer keeps streaming until stopped, which keeps the screenshot button
        // disabled while the request is open.
        m_rig.script().queueAnswer(InterviewModel::stalled());
        c.processTranscription(QStringLiteral("A long question"));
        QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Still thinking")); // the model has the request
        QVERIFY(!c.labels()->canCaptureScreenshot());
        QCOMPARE(c.labels()->screenshotHelpText(),
                 QStringLiteral("Wait for answer to complete before adding screenshots"));
        c.editor()->stopStreaming();
        QVERIFY(c.labels()->canCaptureScreenshot());
    }

    void screenshotButtonCountsTheAttached() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        c.handleCodingModeClick();
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("Add Screenshot"));
        QCOMPARE(c.labels()->screenshotHelpText(), QStringLiteral("Capture screenshot"));
        QSignalSpy changed(c.labels(), &InterviewLabels::screenshotButtonLabelChanged);
        // The label follows the count: one attach gives 1 Screenshot, two give 2 Screenshots, and
        // removing index 0 returns to 1; each of these three changes emits once.
        c.modes()->attachScreenshot(screenshot(10, 10));
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("1 Screenshot"));
        c.modes()->attachScreenshot(screenshot(300, 200));
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("2 Screenshots"));
        c.modes()->removeScreenshot(0);
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("1 Screenshot"));
        QCOMPARE(changed.count(), 3);
    }

private:
    InterviewRig m_rig;
};

ZAZ_TEST_GUI_MAIN(TestInterviewLabels)
#include "TestInterviewLabels.moc"
