/*
 * Runs the listening modes end to end through InterviewController, using an InterviewRig that
 * starts a backend once for the whole case and gives every test a fresh controller with a started
 * session. The rig's model returns a set transcription, and its script queues answers and records
 * the transcription and answer requests, the last system and user messages, and the image count,
 * while the saved conversation entries show what was kept. HOLD is followed through forced
 * finalization, a single send, the lock and RESUME. CODING is followed through unfiltered
 * buffering, batch sends with screenshots, and empty and failed sends. The last two tests cover
 * the manual send in AUTO.
 */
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
    // startBackend returns an empty string on success and the problem text otherwise.
    void initTestCase() {
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }
    // A test fails at once if its session does not start.
    void init() {
        m_rig.makeController();
        QVERIFY(m_rig.startSession());
    }
    void cleanup() { m_rig.destroyController(); }

    // Clicking HOLD forces the buffered utterance to finish; it then goes through one
    // transcription request, becomes the one HOLD question, and HOLD locks.
    void holdSendsOnceThenDropsUntilResume() {
        InterviewController& c = m_rig.controller();
        m_rig.model().setTranscription(QStringLiteral("What is polymorphism?"));
        m_rig.script().queueAnswer(QStringLiteral("Many forms behind one interface."));
        LogCapture log;
        m_rig.speak();
        c.modes()->handleHoldModeClick();
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Hold);
        QCOMPARE(c.labels()->holdButtonLabel(), QStringLiteral("RESUME"));
        QCOMPARE(c.labels()->statusText(), QStringLiteral("HOLD MODE - Muted"));
        QVERIFY(log.contains(QStringLiteral("🟠 HOLD MODE: Forced finalization of buffered audio")));
        QVERIFY(c.modes()->holdFinalizationPending());
        QCOMPARE(c.labels()->modeBannerText(), QStringLiteral("MIC MUTED - Click HOLD again to capture"));

        // The finalized utterance comes back through the transcriber and is sent as the HOLD question.
        QTRY_COMPARE(c.conversation()->count(), 1);
        // Exactly one transcription request was made for the finalized audio.
        QCOMPARE(m_rig.model().requests(QStringLiteral("/audio/transcriptions")).size(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("What is polymorphism?"));
        QCOMPARE(m_rig.entries().first().answer, QStringLiteral("Many forms behind one interface."));
        // After the send, the lock replaces the pending flag and the streaming question is already
        // cleared.
        QVERIFY(c.modes()->holdModeLocked());
        QVERIFY(!c.modes()->holdFinalizationPending());
        QVERIFY(c.streamingQuestion().isEmpty());
        QCOMPARE(c.labels()->modeBannerText(), QStringLiteral("LOCKED - Answer processing..."));
        QVERIFY(log.contains(QStringLiteral("🟠 HOLD MODE: Sent finalized transcription and now MUTED")));

        // Locked: neither shown nor sent.
        m_rig.hear(QStringLiteral("And what about encapsulation?"));
        QVERIFY(c.modes()->currentTranscription().isEmpty());
        QVERIFY(c.streamingQuestion().isEmpty());
        // The locked utterance adds no answer request beyond the first.
        QCOMPARE(m_rig.script().answerRequests().size(), 1);

        c.modes()->handleHoldModeClick(); // RESUME
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Auto);
        QVERIFY(!c.modes()->holdModeLocked());
        QVERIFY(log.contains(QStringLiteral("🟢 Resumed AUTO MODE from HOLD")));
        QVERIFY(c.labels()->modeBannerText().isEmpty());
        // After RESUME the same sentence is handled as in AUTO and becomes a second entry, checked
        // here without waiting.
        m_rig.hear(QStringLiteral("And what about encapsulation?"));
        QCOMPARE(c.conversation()->count(), 2);
        QCOMPARE(c.modes()->modesUsedInSessionList(),
                 (QStringList{QStringLiteral("AUTO"), QStringLiteral("HOLD")}));
    }

    // The rows include a single letter, a filler and blanks, plus a real question; CODING buffers
    // every one of them.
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
        // Each heard text is appended with a line feed, so "a" gives "a\nin Python\n" and the
        // blank row keeps its spaces.
        QCOMPARE(c.modes()->codingBuffer(), text + QStringLiteral("\nin Python\n"));
        QVERIFY(m_rig.script().classified().isEmpty());
        QVERIFY(m_rig.script().answerRequests().isEmpty());
        QVERIFY(log.contains(QStringLiteral("🟣 CODING MODE: Accepting all transcriptions (no filter)")));
        QVERIFY(log.contains(QStringLiteral("🟣 CODING MODE: Added to buffer - \"") + text +
                             QStringLiteral("\"")));
    }

    // SEND with editing on merges incoming text first, so the question is "Reverse a
    // string\nwithout allocating\n". The profile's language reaches the system message, both
    // screenshots go out as images and are saved with the entry, and a completed answer clears
    // buffer, incoming and screenshots and writes a session file whose entry mode is CODING.
    void batchSendMergesAndClears() {
        InterviewController& c = m_rig.controller();
        c.profileManager()->setPreferredLanguage(QStringLiteral("Rust"));
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Reverse a string"));
        c.modes()->setEditingBuffer(true);
        m_rig.hear(QStringLiteral("without allocating"));
        c.modes()->attachScreenshot(screenshot(64, 48));
        c.modes()->attachScreenshot(screenshot(32, 32));
        m_rig.script().queueAnswer(QStringLiteral("```rust\nfn rev() {}\n```"));
        LogCapture log;
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        // In CODING the CODING button acts as SEND.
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
        QVERIFY(c.modes()->codingBuffer().isEmpty());
        QVERIFY(c.modes()->incomingTranscriptions().isEmpty());
        QVERIFY(c.modes()->attachedScreenshots().isEmpty());
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(log.contains(QStringLiteral(
            "🟣 CODING MODE: Batch sent and cleared (text + 2 screenshots), starting fresh batch")));
        // The session file appears later than the answer, so it is polled.
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        QCOMPARE(m_rig.savedSessions().first().conversationHistory.first().mode, QStringLiteral("CODING"));
    }

    // The second click is a SEND with neither text nor screenshots: it only logs a warning, puts
    // no request on the client and starts no generation.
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

    // A send with screenshots and no text asks "What is this?" with the image attached.
    void screenshotsOnlyAskWhatThisIs() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        c.modes()->attachScreenshot(screenshot(40, 30));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick();
        QCOMPARE(c.streamingQuestion(), QStringLiteral("What is this?"));
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(m_rig.script().lastUserMessage(), QStringLiteral("What is this?"));
        QCOMPARE(m_rig.script().lastImageCount(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("What is this?"));
    }

    // A failed answer keeps the buffer and screenshot for another try, records the question as the
    // last failed one, and adds no entry and no session file.
    void failedBatchKeepsBufferAndScreenshots() {
        InterviewController& c = m_rig.controller();
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Merge two sorted lists"));
        c.modes()->attachScreenshot(screenshot(40, 30));
        m_rig.script().queueAnswer(InterviewModel::failure());
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick();
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().value<GenerationOutcome>(), GenerationOutcome::Failed);
        QCOMPARE(c.modes()->codingBuffer(), QStringLiteral("Merge two sorted lists\n"));
        QCOMPARE(c.modes()->attachedScreenshots().size(), 1);
        QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("Merge two sorted lists\n"));
        QCOMPARE(c.conversation()->count(), 0);
        QCOMPARE(m_rig.sessionFileCount(), 0);
    }

    // A failed AUTO answer leaves the text shown; once the failed row is deleted, a manual send is
    // offered.
    void sendNowSendsTheShownText() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(QStringLiteral("Walk me through your background"));
        c.editor()->deleteStreamingQuestion(); // the failed row goes; the text stays shown
        QCOMPARE(c.modes()->currentTranscription(), QStringLiteral("Walk me through your background"));
        QVERIFY(c.labels()->canSendNow());

        m_rig.script().queueAnswer(QStringLiteral("I am a mobile developer.\nSix years of experience."));
        LogCapture log;
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        // The manual send detects an introduction request, so the system message switches to the
        // introduction prompt, the introduction counts as given, the shown text is cleared, and
        // the interview canon is no longer empty.
        c.manualSendInAutoMode();
        QVERIFY(log.contains(QStringLiteral("🎯 MANUAL SEND: Introduction request detected")));
        QVERIFY(log.contains(QStringLiteral("✅ MANUAL SEND: Sent transcription to AI")));
        // The offer drops at once, before the answer finishes.
        QVERIFY(!c.labels()->canSendNow());
        QTRY_COMPARE(handled.count(), 1);
        QVERIFY(
            m_rig.script().lastSystemMessage().contains(QStringLiteral("asked you to introduce yourself")));
        QVERIFY(c.hasGivenIntroduction());
        QCOMPARE(c.conversation()->count(), 1);
        QVERIFY(c.modes()->currentTranscription().isEmpty());
        QVERIFY(!c.interviewCanon().isEmpty());
    }

    // A stalled answer keeps its request open; a manual send during generation must change neither
    // the live answer nor any request count.
    void sendNowDoesNothingWhileStreaming() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::stalled());
        c.processTranscription(QStringLiteral("A long question"));
        QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Still thinking")); // the model has the request
        QVERIFY(!c.labels()->canSendNow());
        // Counts are taken before the send so the comparisons below can detect any new request.
        const int requests = int(m_rig.script().answerRequests().size());
        const int onTheirWay = int(requestsOnTheirWay(*m_rig.client()).size());
        c.manualSendInAutoMode();
        // A new send would have restarted the answer and made a request of its own at once.
        QCOMPARE(c.liveAnswer(), QStringLiteral("Still thinking"));
        QCOMPARE(requestsOnTheirWay(*m_rig.client()).size(), onTheirWay);
        QCOMPARE(m_rig.script().answerRequests().size(), requests);
        QVERIFY(c.isGenerating());
        // Stops the stalled answer before the test ends.
        c.editor()->stopStreaming();
    }

private:
    InterviewRig m_rig;
};

ZAZ_TEST_GUI_MAIN(TestListeningModes)
#include "TestListeningModes.moc"
