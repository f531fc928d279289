#include "tests/support/InterviewRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RequestsOnTheirWay.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace zaz::test;

// AUTO, HOLD and CODING through the controller, with the real service answering and the
// transcriber turning speech into text through it.
class TestListeningModes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }
    void init() {
        m_rig.makeController();
        QVERIFY(m_rig.startSession());
    }
    void cleanup() { m_rig.destroyController(); }

    void holdSendsOnceThenDropsUntilResume() {
        InterviewController& c = m_rig.controller();
        m_rig.model().setTranscription(QStringLiteral("What is polymorphism?"));
        m_rig.script().queueAnswer(QStringLiteral("Many forms behind one interface."));
        LogCapture log;
        m_rig.speak();
        c.handleHoldModeClick();
        QCOMPARE(c.activeMode(), ListeningMode::Hold);
        QCOMPARE(c.labels()->holdButtonLabel(), QStringLiteral("RESUME"));
        QCOMPARE(c.labels()->statusText(), QStringLiteral("HOLD MODE - Muted"));
        QVERIFY(log.contains(QStringLiteral("🟠 HOLD MODE: Forced finalization of buffered audio")));
        QVERIFY(c.holdFinalizationPending());
        QCOMPARE(c.labels()->modeBannerText(), QStringLiteral("MIC MUTED - Click HOLD again to capture"));

        // The finalized utterance comes back through the transcriber and is sent as the HOLD question.
        QTRY_COMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.model().requests(QStringLiteral("/audio/transcriptions")).size(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("What is polymorphism?"));
        QCOMPARE(m_rig.entries().first().answer, QStringLiteral("Many forms behind one interface."));
        QVERIFY(c.holdModeLocked());
        QVERIFY(!c.holdFinalizationPending());
        QVERIFY(c.streamingQuestion().isEmpty());
        QCOMPARE(c.labels()->modeBannerText(), QStringLiteral("LOCKED - Answer processing..."));
        QVERIFY(log.contains(QStringLiteral("🟠 HOLD MODE: Sent finalized transcription and now MUTED")));

        // Locked: neither shown nor sent.
        m_rig.hear(QStringLiteral("And what about encapsulation?"));
        QVERIFY(c.currentTranscription().isEmpty());
        QVERIFY(c.streamingQuestion().isEmpty());
        QCOMPARE(m_rig.script().answerRequests().size(), 1);

        c.handleHoldModeClick(); // RESUME
        QCOMPARE(c.activeMode(), ListeningMode::Auto);
        QVERIFY(!c.holdModeLocked());
        QVERIFY(log.contains(QStringLiteral("🟢 Resumed AUTO MODE from HOLD")));
        QVERIFY(c.labels()->modeBannerText().isEmpty());
        m_rig.hear(QStringLiteral("And what about encapsulation?"));
        QCOMPARE(c.conversation()->count(), 2);
        QCOMPARE(c.modesUsedInSessionList(), (QStringList{QStringLiteral("AUTO"), QStringLiteral("HOLD")}));
    }

    void holdIntroductionLeadsIntoHold() {
        InterviewController& c = m_rig.controller();
        c.profileManager()->setNeverShowHoldIntro(false);
        c.handleHoldModeClick();
        QVERIFY(c.showHoldIntro());
        QCOMPARE(c.activeMode(), ListeningMode::Auto);
        c.confirmHoldIntro(true);
        QVERIFY(!c.showHoldIntro());
        QCOMPARE(c.activeMode(), ListeningMode::Hold);
        QVERIFY(c.holdFinalizationPending());
        QVERIFY(c.profileManager()->neverShowHoldIntro());
    }

    void codingNeverClassifies_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("one letter") << QStringLiteral("a");
        QTest::newRow("filler") << QStringLiteral("okay");
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("question") << QStringLiteral("Write a function to reverse a string");
    }

    void codingNeverClassifies() {
        QFETCH(QString, text);
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        LogCapture log;
        m_rig.hear(text);
        m_rig.hear(QStringLiteral("in Python"));
        QCOMPARE(c.codingBuffer(), text + QStringLiteral("\nin Python\n"));
        QVERIFY(m_rig.script().classified().isEmpty());
        QVERIFY(m_rig.script().answerRequests().isEmpty());
        QVERIFY(log.contains(QStringLiteral("🟣 CODING MODE: Accepting all transcriptions (no filter)")));
        QVERIFY(log.contains(QStringLiteral("🟣 CODING MODE: Added to buffer - \"") + text +
                             QStringLiteral("\"")));
    }

    void enteringCodingTakesTheShownText_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("buffer");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("filler")
            << QStringLiteral("okay") << QString()
            << QStringLiteral("🟣 CODING MODE: Discarded filler from currentTranscription - \"okay\"");
        QTest::newRow("sentence")
            << QStringLiteral("Reverse a linked list") << QStringLiteral("Reverse a linked list\n")
            << QStringLiteral(
                   "🟣 CODING MODE: Moved currentTranscription to buffer - \"Reverse a linked list\"");
    }

    void enteringCodingTakesTheShownText() {
        QFETCH(QString, shown);
        QFETCH(QString, buffer);
        QFETCH(QString, logLine);
        InterviewController& c = m_rig.controller();
        // A failed answer leaves the text shown.
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(shown);
        QCOMPARE(c.currentTranscription(), shown);
        LogCapture log;
        c.handleCodingModeClick();
        QCOMPARE(c.activeMode(), ListeningMode::Coding);
        QVERIFY(c.currentTranscription().isEmpty());
        QCOMPARE(c.codingBuffer(), buffer);
        QVERIFY(log.contains(logLine));
        QVERIFY(log.contains(QStringLiteral("🟣 Switched to CODING MODE")));
    }

    void codingGuideOncePerSession() {
        InterviewController& c = m_rig.controller();
        c.profileManager()->setNeverShowCodingGuide(false);
        c.handleCodingModeClick();
        QVERIFY(c.showCodingGuide());
        QVERIFY(c.hasSeenCodingGuideThisSession());
        c.dismissCodingGuide(false);
        QVERIFY(!c.showCodingGuide());
        c.handleAutoModeClick();
        c.handleCodingModeClick();
        QVERIFY(!c.showCodingGuide());

        // A new session shows it again; "Don't show again" ends that.
        c.toggleSession();
        QVERIFY(m_rig.startSession());
        QVERIFY(!c.hasSeenCodingGuideThisSession());
        c.handleCodingModeClick();
        QVERIFY(c.showCodingGuide());
        c.dismissCodingGuide(true);
        QVERIFY(c.profileManager()->neverShowCodingGuide());
    }

    void sendLabelCountsBufferedLines() {
        InterviewController& c = m_rig.controller();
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
        c.setCodingBuffer(c.codingBuffer() + QStringLiteral("   \n\n"));
        QCOMPARE(c.labels()->codingBufferQuestionCount(), 2);
    }

    void bufferSurvivesAutoAndBack() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Two sum"));
        LogCapture log;
        c.handleAutoModeClick();
        QVERIFY(log.contains(QStringLiteral("✅ Switched to AUTO MODE (coding buffer preserved)")));
        QCOMPARE(c.activeMode(), ListeningMode::Auto);
        c.handleCodingModeClick();
        QCOMPARE(c.codingBuffer(), QStringLiteral("Two sum\n"));
    }

    void incomingWhileEditingMergesOnFocusLoss() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        c.setCodingBuffer(QStringLiteral("typed by hand\n"));
        c.setEditingBuffer(true);
        LogCapture log;
        m_rig.hear(QStringLiteral("spoken meanwhile"));
        QCOMPARE(c.codingBuffer(), QStringLiteral("typed by hand\n"));
        QCOMPARE(c.incomingTranscriptions(), QStringLiteral("spoken meanwhile\n"));
        QVERIFY(log.contains(QStringLiteral(
            "🟣 CODING MODE: Added to incoming buffer (editing in progress) - \"spoken meanwhile\"")));
        c.setEditingBuffer(false);
        QCOMPARE(c.codingBuffer(), QStringLiteral("typed by hand\nspoken meanwhile\n"));
        QVERIFY(c.incomingTranscriptions().isEmpty());
        QVERIFY(log.contains(QStringLiteral("🔄 Auto-merged incoming transcriptions")));
    }

    void mergeNow() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        c.setEditingBuffer(true);
        m_rig.hear(QStringLiteral("first"));
        m_rig.hear(QStringLiteral("second"));
        LogCapture log;
        c.mergeIncomingTranscriptions();
        QCOMPARE(c.codingBuffer(), QStringLiteral("first\nsecond\n"));
        QVERIFY(c.incomingTranscriptions().isEmpty());
        QVERIFY(log.contains(QStringLiteral("✅ Manual merge completed")));
        log.clear();
        c.mergeIncomingTranscriptions();
        QVERIFY(log.lines().filter(QStringLiteral("merge")).isEmpty());
        QVERIFY(c.isEditingBuffer());
    }

    void batchSendMergesAndClears() {
        InterviewController& c = m_rig.controller();
        c.profileManager()->setPreferredLanguage(QStringLiteral("Rust"));
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Reverse a string"));
        c.setEditingBuffer(true);
        m_rig.hear(QStringLiteral("without allocating"));
        c.attachScreenshot(screenshot(64, 48));
        c.attachScreenshot(screenshot(32, 32));
        m_rig.script().queueAnswer(QStringLiteral("```rust\nfn rev() {}\n```"));
        LogCapture log;
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick(); // SEND
        QVERIFY(log.contains(QStringLiteral("🔄 Merged incoming transcriptions before sending")));
        const QString question = QStringLiteral("Reverse a string\nwithout allocating\n");
        QCOMPARE(c.streamingQuestion(), question);
        QVERIFY(log.contains(QStringLiteral("🟣 CODING MODE: Sending batch to AI...")));
        QVERIFY(log.contains(QStringLiteral("🔤 Using language from Settings: Rust")));
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().value<GenerationOutcome>(), GenerationOutcome::Completed);

        QCOMPARE(m_rig.script().lastUserMessage(), question);
        QVERIFY(m_rig.script().lastSystemMessage().contains(
            QStringLiteral("complete, working solution in Rust")));
        QCOMPARE(m_rig.script().lastImageCount(), 2);
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, question);
        QCOMPARE(m_rig.entries().first().screenshots.size(), 2);
        QVERIFY(c.codingBuffer().isEmpty());
        QVERIFY(c.incomingTranscriptions().isEmpty());
        QVERIFY(c.attachedScreenshots().isEmpty());
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(log.contains(QStringLiteral(
            "🟣 CODING MODE: Batch sent and cleared (text + 2 screenshots), starting fresh batch")));
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        QCOMPARE(m_rig.savedSessions().first().conversationHistory.first().mode, QStringLiteral("CODING"));
    }

    void emptySendDoesNothing() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        LogCapture log;
        c.handleCodingModeClick();
        QVERIFY(log.contains(
            QStringLiteral("⚠️ SEND TO AI clicked but nothing to send (no text or screenshots)")));
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(requestsOnTheirWay(*m_rig.client()).isEmpty());
        QVERIFY(!c.isGenerating());
        QVERIFY(m_rig.script().answerRequests().isEmpty());
    }

    void screenshotsOnlyAskWhatThisIs() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        c.attachScreenshot(screenshot(40, 30));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick();
        QCOMPARE(c.streamingQuestion(), QStringLiteral("What is this?"));
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(m_rig.script().lastUserMessage(), QStringLiteral("What is this?"));
        QCOMPARE(m_rig.script().lastImageCount(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("What is this?"));
    }

    void failedBatchKeepsBufferAndScreenshots() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Merge two sorted lists"));
        c.attachScreenshot(screenshot(40, 30));
        m_rig.script().queueAnswer(InterviewModel::failure());
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick();
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().value<GenerationOutcome>(), GenerationOutcome::Failed);
        QCOMPARE(c.codingBuffer(), QStringLiteral("Merge two sorted lists\n"));
        QCOMPARE(c.attachedScreenshots().size(), 1);
        QCOMPARE(c.lastFailedQuestion(), QStringLiteral("Merge two sorted lists\n"));
        QCOMPARE(c.conversation()->count(), 0);
        QCOMPARE(m_rig.sessionFileCount(), 0);
    }

    void screenshotsAttachAndRemove() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("Add Screenshot"));
        QCOMPARE(c.labels()->screenshotHelpText(), QStringLiteral("Capture screenshot"));
        LogCapture log;
        c.attachScreenshot(screenshot(10, 10));
        QVERIFY(log.contains(QStringLiteral("📸 Screenshot captured and attached (total: 1)")));
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("1 Screenshot"));
        c.attachScreenshot(screenshot(300, 200));
        QCOMPARE(c.labels()->screenshotButtonLabel(), QStringLiteral("2 Screenshots"));
        QCOMPARE(c.attachedScreenshotThumbnails().size(), 2);
        QVERIFY(
            c.attachedScreenshotThumbnails().first().startsWith(QStringLiteral("data:image/png;base64,")));

        c.removeScreenshot(2);
        c.removeScreenshot(-1);
        QCOMPARE(c.attachedScreenshotCount(), 2);
        c.removeScreenshot(0);
        QVERIFY(log.contains(QStringLiteral("🗑️ Screenshot removed (remaining: 1)")));
        QCOMPARE(c.attachedScreenshots().first().width(), 300);

        m_rig.hear(QStringLiteral("some text"));
        c.setEditingBuffer(true);
        m_rig.hear(QStringLiteral("more"));
        c.requestClearBuffer();
        QVERIFY(c.showClearBufferConfirmation());
        c.cancelClearBuffer();
        QCOMPARE(c.attachedScreenshotCount(), 1);
        c.requestClearBuffer();
        c.clearBufferAndScreenshots();
        QVERIFY(!c.showClearBufferConfirmation());
        QVERIFY(c.codingBuffer().isEmpty());
        QVERIFY(c.incomingTranscriptions().isEmpty());
        QVERIFY(c.attachedScreenshots().isEmpty());
        QVERIFY(
            log.contains(QStringLiteral("🗑️ Buffer, incoming transcriptions, and screenshots cleared")));
    }

    void screenshotButtonWaitsForTheAnswer() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::stalled());
        c.processTranscription(QStringLiteral("A long question"));
        QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Still thinking")); // the model has the request
        QVERIFY(!c.labels()->canCaptureScreenshot());
        QCOMPARE(c.labels()->screenshotHelpText(),
                 QStringLiteral("Wait for answer to complete before adding screenshots"));
        c.stopStreaming();
        QVERIFY(c.labels()->canCaptureScreenshot());
    }

    void sendNowSendsTheShownText() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(QStringLiteral("Walk me through your background"));
        c.deleteStreamingQuestion(); // the failed row goes; the text stays shown
        QCOMPARE(c.currentTranscription(), QStringLiteral("Walk me through your background"));
        QVERIFY(c.labels()->canSendNow());

        m_rig.script().queueAnswer(QStringLiteral("I am a mobile developer.\nSix years of experience."));
        LogCapture log;
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.manualSendInAutoMode();
        QVERIFY(log.contains(QStringLiteral("🎯 MANUAL SEND: Introduction request detected")));
        QVERIFY(log.contains(QStringLiteral("✅ MANUAL SEND: Sent transcription to AI")));
        QVERIFY(!c.labels()->canSendNow());
        QTRY_COMPARE(handled.count(), 1);
        QVERIFY(
            m_rig.script().lastSystemMessage().contains(QStringLiteral("asked you to introduce yourself")));
        QVERIFY(c.hasGivenIntroduction());
        QCOMPARE(c.conversation()->count(), 1);
        QVERIFY(c.currentTranscription().isEmpty());
        QVERIFY(!c.interviewCanon().isEmpty());
    }

    void sendNowDoesNothingWhileStreaming() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::stalled());
        c.processTranscription(QStringLiteral("A long question"));
        QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Still thinking")); // the model has the request
        QVERIFY(!c.labels()->canSendNow());
        const int requests = int(m_rig.script().answerRequests().size());
        const int onTheirWay = int(requestsOnTheirWay(*m_rig.client()).size());
        c.manualSendInAutoMode();
        // A new send would have restarted the answer and made a request of its own at once.
        QCOMPARE(c.liveAnswer(), QStringLiteral("Still thinking"));
        QCOMPARE(requestsOnTheirWay(*m_rig.client()).size(), onTheirWay);
        QCOMPARE(m_rig.script().answerRequests().size(), requests);
        QVERIFY(c.isGenerating());
        c.stopStreaming();
    }

private:
    InterviewRig m_rig;
};

ZAZ_TEST_GUI_MAIN(TestListeningModes)
#include "TestListeningModes.moc"
