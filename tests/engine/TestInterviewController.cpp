/*
 * Drives the interview controller end to end against a backend started once for the whole run,
 * with the model's replies scripted through the rig. init builds a fresh controller before each
 * test and cleanup destroys it, so the conversation, tracked projects and introduction state begin
 * empty in every test. Tests act as the view and the audio path would: they start and stop
 * sessions, feed heard text through the rig and click mode buttons. They then check the
 * conversation model, the labels, the recorded model requests, the saved session files and
 * captured log lines. Timing is driven by a manual clock and by holding audio starts or stops, not
 * by real waits.
 */
#include "engine/AddContextModel.h"
#include "tests/support/InterviewRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <algorithm>

using namespace zaz::test;

// The live interview through the controller: start and stop, the intake of transcriptions, the
// answer requests and what gets saved. The backend is the real service; its model is scripted.
class TestInterviewController : public QObject {
    Q_OBJECT

    // A controller signed in to a new account through `auth`, live, one question answered.
    void signUpAndAnswerOne(AuthManager& auth, const QString& namePrefix) {
        // QTRY_VERIFY runs the event loop until the auth manager has finished loading. Only then
        // is the controller rebuilt, bound to this AuthManager and replacing the one init() made,
        // so that sign-ups and sign-outs through `auth` reach it.
        QTRY_VERIFY(!auth.isLoading());
        m_rig.makeController(nullptr, &auth);
        // Eight hex digits from a random UUID make the account name unique, so repeated runs
        // against one backend do not collide on an existing email.
        const QString name = namePrefix + QUuid::createUuid().toString(QUuid::Id128).left(8);
        // awaitTask blocks until the signup finishes. A failing QVERIFY here returns only from
        // this helper, which is why callers check QTest::currentTestFailed() afterwards.
        QVERIFY(awaitTask(auth.signup(name + QStringLiteral("@example.com"), name,
                                      QStringLiteral("a long test password")))
                    .ok());
        QVERIFY(m_rig.startSession());
        // The answer is queued before the question is heard because the next answer request takes
        // it from the script. Without it, no reply is ready for that request.
        m_rig.script().queueAnswer(QStringLiteral("On StreamSync I built the ingestion path."));
        m_rig.hear(QStringLiteral("What did you build last?"));
    }

private slots:
    void initTestCase() {
        // startBackend returns an empty string on success and otherwise a reason, which QVERIFY2
        // prints when the run stops here.
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }
    // A controller with no clock and no auth manager. Tests that need either call makeController
    // again, replacing this one.
    void init() { m_rig.makeController(); }
    void cleanup() { m_rig.destroyController(); }

    void startSetsUpALiveSession() {
        InterviewController& c = m_rig.controller();
        // Before any start the button offers to start; after a successful start the same label
        // flips to the stop text.
        QCOMPARE(c.labels()->startButtonLabel(), QStringLiteral("Start Copilot"));
        QVERIFY(m_rig.startSession());
        // A new session begins in Auto mode and records it at once, so the modes used are never
        // empty while live.
        QCOMPARE(c.modes()->activeMode(), ListeningMode::Auto);
        QCOMPARE(c.modes()->modesUsedInSessionList(), QStringList{QStringLiteral("AUTO")});
        QCOMPARE(c.labels()->startButtonLabel(), QStringLiteral("Stop Copilot"));
        QCOMPARE(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"));
        QVERIFY(m_rig.transcriber().isTranscribing());
        // With the default audio source available, no permission prompt is raised.
        QVERIFY(!c.needsPermission());
    }

    void autoIntroductionComesFirst() {
        InterviewController& c = m_rig.controller();
        // Clearing the "never show" flag makes toggleSession open the introduction dialog instead
        // of starting, so neither starting nor active is set while the dialog shows.
        c.profileManager()->setNeverShowAutoIntro(false);
        c.toggleSession();
        QVERIFY(c.showAutoIntro());
        QVERIFY(!c.isStartingSession());
        QVERIFY(!c.isInterviewActive());
        // Cancelling closes the dialog and leaves the controller idle, so a second toggle opens
        // the dialog again.
        c.cancelAutoIntro();
        QVERIFY(!c.showAutoIntro());
        QVERIFY(!c.isInterviewActive());

        c.toggleSession();
        QVERIFY(c.showAutoIntro());
        // Confirming with true both starts the session and stores the "never show" flag in the
        // profile, as checked two lines below.
        c.confirmAutoIntro(true);
        QVERIFY(!c.showAutoIntro());
        QVERIFY(c.isInterviewActive());
        QVERIFY(c.profileManager()->neverShowAutoIntro());
        // The start finishes asynchronously after confirmation, so the starting flag is polled
        // until it clears.
        QTRY_VERIFY(!c.isStartingSession());
    }

    void secondStartChangesNothing() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("How do you keep a cache consistent?"));
        QCOMPARE(c.conversation()->count(), 1);
        // A start while a session is already live must leave it untouched: the one conversation
        // entry survives and the session stays active.
        awaitTask(c.startInterviewSession(false));
        QCOMPARE(c.conversation()->count(), 1);
        QVERIFY(c.isInterviewActive());
    }

    void acceptedQuestionIsAnsweredAndSaved() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.script().queueAnswer(QStringLiteral("I would put a write-through cache in front."));
        // The capture is created after the answer is queued and before the question is heard, so
        // it holds only the log lines of this question's processing.
        LogCapture log;
        m_rig.hear(QStringLiteral("How do you keep a cache consistent?"));

        // The heard text is classified exactly once, verbatim, before its answer is requested.
        QCOMPARE(m_rig.script().classified(),
                 QStringList{QStringLiteral("How do you keep a cache consistent?")});
        // These checks run straight after hear() without QTRY, so they rely on hear() returning
        // once the answer is stored.
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("How do you keep a cache consistent?"));
        QCOMPARE(m_rig.entries().first().answer,
                 QStringLiteral("I would put a write-through cache in front."));
        QVERIFY(m_rig.entries().first().screenshots.isEmpty());
        // After a successful answer the streaming question, the pending transcription and the
        // failed-question slot are all empty again.
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(c.modes()->currentTranscription().isEmpty());
        QVERIFY(c.editor()->lastFailedQuestion().isEmpty());
        QVERIFY(log.contains(
            QStringLiteral("✅ PROCESSING: 'How do you keep a cache consistent?' → newQuestion")));
        QVERIFY(log.contains(QStringLiteral("✅ AUTO MODE: Sent transcription to AI")));
        // The autosave happens after the answer is stored and completes later, so the file count
        // is polled. The log line is checked only after that.
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        QVERIFY(log.contains(QStringLiteral("💾 Session autosaved: 1 questions")));
    }

    void transcriberCallbackFeedsTheIntake() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // The controller installs this callback on the transcriber when the session starts.
        // Calling it directly takes the same intake path as real speech.
        const auto callback = m_rig.transcriber().onTranscriptionComplete();
        QVERIFY(callback);
        callback(QStringLiteral("What is a mutex?"));
        // This path has not finished when the callback returns, so the conversation count is
        // polled.
        QTRY_COMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("What is a mutex?"));
    }

    void conversationRowsForTheView() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.script().queueAnswer(QStringLiteral("First answer."));
        m_rig.hear(QStringLiteral("First question?"));
        // The first coding click switches mode, so the next heard text is buffered rather than
        // answered. A second click below sends the buffer with the attached screenshot.
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Sort this"));
        c.modes()->attachScreenshot(screenshot(20, 20));
        // The coding answer arrives asynchronously, and answerHandled marks the point where the
        // second row exists.
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick();
        QTRY_COMPARE(handled.count(), 1);

        const ConversationModel* model = c.conversation();
        QCOMPARE(model->rowCount(), 2);
        // roleNames gives the property names the view binds to. QuestionRole must be exposed as
        // "question" and IsLastRole as "isLast".
        const QHash<int, QByteArray> roles = model->roleNames();
        QCOMPARE(roles.value(ConversationModel::QuestionRole), QByteArray("question"));
        QCOMPARE(roles.value(ConversationModel::IsLastRole), QByteArray("isLast"));
        const QModelIndex first = model->index(0);
        const QModelIndex second = model->index(1);
        QCOMPARE(model->data(first, ConversationModel::AnswerRole).toString(),
                 QStringLiteral("First answer."));
        QCOMPARE(model->data(first, ConversationModel::IsLastRole).toBool(), false);
        // Only the final row reports isLast. With two rows, row 0 is false and row 1 is true.
        QCOMPARE(model->data(second, ConversationModel::IsLastRole).toBool(), true);
        QCOMPARE(model->data(first, ConversationModel::ScreenshotCountRole).toInt(), 0);
        // The screenshot attached during coding mode belongs to the coding entry only. Row 0
        // counts 0 and row 1 counts 1.
        QCOMPARE(model->data(second, ConversationModel::ScreenshotCountRole).toInt(), 1);
        // The time text is the controller's own formatting of the stored timestamp, so the view
        // and formatTime cannot disagree.
        QCOMPARE(model->data(second, ConversationModel::TimeTextRole).toString(),
                 InterviewController::formatTime(m_rig.entries().last().timestamp));
        // Two rows are stored, so the composer titles the next question as the third.
        QCOMPARE(c.labels()->composerTitle(), QStringLiteral("Q3:"));
    }

    void ignoredTranscriptionIsDropped() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // The script makes the classifier return "ignore" for exactly this text. Any other text
        // still gets the default verdict.
        m_rig.script().setVerdict(QStringLiteral("Okay cool"), QStringLiteral("ignore"));
        LogCapture log;
        m_rig.hear(QStringLiteral("Okay cool"));
        QVERIFY(log.contains(QStringLiteral("⏭️ IGNORED: 'Okay cool' → ignore")));
        QVERIFY(c.modes()->currentTranscription().isEmpty());
        QVERIFY(c.streamingQuestion().isEmpty());
        QCOMPARE(c.conversation()->count(), 0);
        // An ignored transcription stops after classification. No answer request is made and
        // nothing is left pending.
        QVERIFY(m_rig.script().answerRequests().isEmpty());
    }

    void classifierGetsThePreviousPair() {
        QVERIFY(m_rig.startSession());
        m_rig.script().queueAnswer(QStringLiteral("Threads share memory."));
        m_rig.hear(QStringLiteral("What is a thread?"));
        m_rig.hear(QStringLiteral("Why?"));
        QCOMPARE(m_rig.script().classified().size(), 2);
        // The recorded chat requests mix classifications and answer requests, so the second
        // classification is found by its content rather than by its position.
        const auto chats = m_rig.model().requests(QStringLiteral("/chat/completions"));
        const auto isSecondClassification = [](const FakeModelServer::Recorded& request) {
            // The body is raw JSON, in which the prompt's quotes are escaped. The C++ literal
            // therefore spells backslash-quote around the transcription.
            return request.body.contains("Current transcription: \\\"Why?\\\"");
        };
        const auto second = std::find_if(chats.begin(), chats.end(), isSecondClassification);
        QVERIFY(second != chats.end());
        const QString prompt =
            InterviewModel::messageText(second->json().value(QLatin1String("messages")).toArray(), 0);
        QVERIFY(prompt.contains(
            QStringLiteral("Previous Q&A:\nQ: \"What is a thread?\"\nA: \"Threads share memory.\"\n")));
    }

    void introductionRule() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        const QString ask = QStringLiteral("So tell me about yourself");
        m_rig.script().queueAnswer(QStringLiteral(
            "I am a backend engineer.\nI have 8 years of experience with Go.\nI like hiking."));
        LogCapture log;
        m_rig.hear(ask);
        // The first time this phrase is heard, the introduction path is taken: it logs the
        // detection and adds an instruction to the system message.
        QVERIFY(log.contains(QStringLiteral("🎯 INTRODUCTION REQUEST DETECTED")));
        QVERIFY(
            m_rig.script().lastSystemMessage().contains(QStringLiteral("asked you to introduce yourself")));
        QVERIFY(c.hasGivenIntroduction());
        // Worked example: of the three-line scripted answer, the first two lines are kept and
        // joined by one space, and the third line is dropped.
        const QString canon =
            QStringLiteral("I am a backend engineer. I have 8 years of experience with Go.");
        QCOMPARE(c.interviewCanon(), canon);
        QVERIFY(log.contains(QStringLiteral("📝 Interview canon stored: ") + canon));

        // Heard again after the introduction: an ordinary question that carries the canon.
        log.clear();
        // After an introduction has been given, the same phrase is treated as an ordinary
        // question. It gets no introduction instruction, but the stored canon goes into the system
        // message.
        m_rig.hear(ask);
        QVERIFY(!log.contains(QStringLiteral("🎯 INTRODUCTION REQUEST DETECTED")));
        // Two answer requests in total, one per hearing. The canon itself stays as it was after
        // the second answer.
        QCOMPARE(m_rig.script().answerRequests().size(), 2);
        QVERIFY(
            !m_rig.script().lastSystemMessage().contains(QStringLiteral("asked you to introduce yourself")));
        QVERIFY(m_rig.script().lastSystemMessage().contains(canon));
        QCOMPARE(c.conversation()->count(), 2);
        QCOMPARE(c.interviewCanon(), canon);
    }

    void requestCarriesContextAndProfile() {
        InterviewController& c = m_rig.controller();
        // Manual context, the profile name and a pasted resume are all set before the start, so
        // they are part of the system message for every question.
        m_rig.context().saveManualContext(QStringLiteral("Job: platform team at a bank"));
        c.profileManager()->setName(QStringLiteral("Ada"));
        QVERIFY(c.profileManager()->savePastedResume(QStringLiteral("Ten years of C++ at Initech")));
        QVERIFY(m_rig.startSession());
        m_rig.script().queueAnswer(QStringLiteral("On StreamSync I built the ingestion path."));
        m_rig.hear(QStringLiteral("What did you build last?"));
        // The project named in the first answer is picked up and tracked for later questions.
        QCOMPARE(c.projectsTracked(), QStringList{QStringLiteral("StreamSync")});

        m_rig.hear(QStringLiteral("How did you test it?"));
        // The second question's system message is checked, because only it can carry the first
        // exchange and the tracked project.
        const QString system = m_rig.script().lastSystemMessage();
        QVERIFY(system.contains(QStringLiteral("Your name: Ada")));
        QVERIFY(system.contains(QStringLiteral("Job: platform team at a bank")));
        QVERIFY(system.contains(QStringLiteral("Ten years of C++ at Initech")));
        // The conversation so far and the project block travel with the next question.
        QVERIFY(system.contains(QStringLiteral("What did you build last?")));
        QVERIFY(system.contains(QStringLiteral("StreamSync")));
        // In Auto mode the coding-question instruction is absent from the system message.
        QVERIFY(!system.contains(QStringLiteral("This is a coding question")));
        // The user message is the heard text alone; all context travels in the system message.
        QCOMPARE(m_rig.script().lastUserMessage(), QStringLiteral("How did you test it?"));
    }

    void failedRequestLeavesConversationUnchanged() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // failure() scripts the answer request to fail, so no answer is stored.
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(QStringLiteral("Explain consistent hashing"));
        QCOMPARE(c.conversation()->count(), 0);
        // The failed question is kept both as the editor's last failed question and as the
        // streaming question, and an error text is set.
        QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("Explain consistent hashing"));
        QCOMPARE(c.streamingQuestion(), QStringLiteral("Explain consistent hashing"));
        QVERIFY(!c.generationError().isEmpty());
        // Only answered questions are saved, so a failure writes no session file.
        QCOMPARE(m_rig.sessionFileCount(), 0);
    }

    void oneInterviewIsOneSessionFile() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("First question here?"));
        // The first autosave creates the file. Later autosaves in the same interview rewrite it
        // instead of adding files.
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        m_rig.hear(QStringLiteral("Second question here?"));
        // value(0) returns a default session while the list is still empty, so the poll can run
        // before anything is saved without indexing past the end.
        QTRY_COMPARE(m_rig.savedSessions().value(0).questionCount, 2);
        QCOMPARE(m_rig.sessionFileCount(), 1);

        // Stopping saves once more into the same file; the file count stays at one.
        c.toggleSession(); // Stop Copilot
        QVERIFY(!c.isInterviewActive());
        QCOMPARE(m_rig.sessionFileCount(), 1);
        const InterviewSession saved = m_rig.savedSessions().first();
        // The saved file is keyed by the live session id, which is how later autosaves find the
        // same entry.
        QCOMPARE(saved.id, c.liveSessionId());
        QCOMPARE(saved.questionCount, 2);
        QCOMPARE(saved.conversationHistory.first().question, QStringLiteral("First question here?"));
        QCOMPARE(saved.modesUsed, QStringList{QStringLiteral("AUTO")});
        // No context was saved, so contextUsed is left unset rather than set to an empty string.
        QVERIFY(!saved.contextUsed.has_value());

        // The next interview is a history entry of its own.
        QVERIFY(m_rig.startSession());
        // Each start gets a fresh id, so the next answer creates a second file.
        QVERIFY(c.liveSessionId() != saved.id);
        m_rig.hear(QStringLiteral("Third question here?"));
        QTRY_COMPARE(m_rig.sessionFileCount(), 2);
    }

    void liveSessionKeepsTheNameGivenInHistory() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("First question here?"));
        QTRY_COMPARE(c.sessionManager()->sessions().size(), 1);
        // The name is given through the history manager on the already-saved entry.
        c.sessionManager()->renameSession(c.sessionManager()->sessions().first(),
                                          QStringLiteral("Acme round 2"));
        m_rig.hear(QStringLiteral("Second question here?"));
        QTRY_COMPARE(m_rig.savedSessions().value(0).questionCount, 2);
        // The next autosave of the live session keeps that name and does not overwrite it with
        // none.
        QCOMPARE(m_rig.savedSessions().first().sessionName, std::optional<QString>("Acme round 2"));
        QCOMPARE(m_rig.sessionFileCount(), 1);
    }

    void autosaveBringsBackARemovedFolder() {
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("First question here?"));
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        // The whole sessions folder is deleted between two autosaves. The next save must recreate
        // it and write the file with both questions.
        QVERIFY(QDir(m_rig.sessionsPath()).removeRecursively());
        m_rig.hear(QStringLiteral("Second question here?"));
        QTRY_COMPARE(m_rig.savedSessions().value(0).questionCount, 2);
    }

    void startWaitsForThePreviousStop() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("First question here?"));
        const QUuid first = c.liveSessionId();
        // While stops are held, the audio source's stop does not complete. The stop below saves
        // immediately but leaves the capture winding down.
        m_rig.audioSource().holdStops();
        c.toggleSession(); // Stop: saved at once, the capture still winding down
        QCOMPARE(m_rig.sessionFileCount(), 1);
        // A start while the stop is pending stays in the starting state and does not open a
        // capture until the stop is through.
        c.toggleSession(); // Start again before the stop is through
        QVERIFY(c.isStartingSession());
        QVERIFY(!m_rig.capture().isCapturing());
        // Releasing the stop lets the pending start finish: capture and transcription run again
        // under a new session id.
        m_rig.audioSource().releaseStops();
        QTRY_VERIFY(!c.isStartingSession());
        QVERIFY(c.isInterviewActive());
        QVERIFY(m_rig.capture().isCapturing());
        QVERIFY(m_rig.transcriber().isTranscribing());
        QVERIFY(c.liveSessionId() != first);
        // The earlier interview's file still holds its first question after the restart.
        QCOMPARE(m_rig.savedSessions().first().conversationHistory.first().question,
                 QStringLiteral("First question here?"));
    }

    void captureThatCannotStartSaysWhyAndIsRetriedInPlace() {
        InterviewController& c = m_rig.controller();
        QStringList statuses;
        // Records each distinct status text shown while a session is active, skipping repeats. It
        // proves that the listening text never appeared while audio was down.
        connect(c.labels(), &InterviewLabels::statusTextChanged, this, [&] {
            if (c.isInterviewActive() && (statuses.isEmpty() || statuses.last() != c.labels()->statusText()))
                statuses.append(c.labels()->statusText());
        });
        // A non-empty reason makes the audio source refuse to start. The empty string set later
        // makes it available again.
        m_rig.audioSource().setUnavailable(QStringLiteral("Connection refused"));
        // The session still starts and stays active; only the capture fails, and the status shows
        // the reason with a retry offer.
        QVERIFY(m_rig.startSession());
        QCOMPARE(c.labels()->statusText(),
                 QStringLiteral("❌ Sound server not reachable: Connection refused"));
        QVERIFY(c.labels()->isAudioInterrupted());
        QVERIFY(c.labels()->offersAudioRetry());
        QVERIFY(!statuses.contains(QStringLiteral("AUTO MODE - Listening")));

        // Still down: the retry says so again, the session stays as it is.
        QSignalSpy retried(&c, &InterviewController::audioRetried);
        LogCapture log;
        // retryAudio finishes asynchronously and emits audioRetried when done, so the spy count is
        // polled.
        c.retryAudio();
        QTRY_COMPARE(retried.count(), 1);
        QVERIFY(c.isInterviewActive());
        QCOMPARE(c.labels()->statusText(),
                 QStringLiteral("❌ Sound server not reachable: Connection refused"));
        QVERIFY(log.contains(QStringLiteral(
            "⚠️ Audio still unavailable: ❌ Sound server not reachable: Connection refused")));

        // Back: the capture starts in place and the session listens.
        m_rig.audioSource().setUnavailable(QString());
        // Once the source is available, the retry starts the capture inside the existing session.
        // The status returns to listening and the interruption flags clear.
        c.retryAudio();
        QTRY_COMPARE(retried.count(), 2);
        QVERIFY(c.isInterviewActive());
        QVERIFY(m_rig.capture().isCapturing());
        QCOMPARE(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"));
        QVERIFY(!c.labels()->isAudioInterrupted());
        QVERIFY(!c.labels()->offersAudioRetry());
        QVERIFY(!c.needsPermission());
        QVERIFY(log.contains(QStringLiteral("✅ Audio is back")));
    }

    // With no session running, a retry only rechecks availability and updates the permission and
    // retry flags. It never starts a session or a capture.
    void retryWhileIdleOnlyChecksAgain() {
        InterviewController& c = m_rig.controller();
        m_rig.audioSource().setUnavailable(QStringLiteral("Connection refused"));
        QSignalSpy retried(&c, &InterviewController::audioRetried);
        c.retryAudio();
        QTRY_COMPARE(retried.count(), 1);
        QVERIFY(c.needsPermission());
        QVERIFY(c.labels()->offersAudioRetry());
        m_rig.audioSource().setUnavailable(QString());
        c.retryAudio();
        QTRY_COMPARE(retried.count(), 2);
        QVERIFY(!c.needsPermission());
        QVERIFY(!c.labels()->offersAudioRetry());
        QVERIFY(!c.isInterviewActive());
        QVERIFY(!m_rig.capture().isCapturing());
    }

    void lostUtteranceIsShownWhileTheNoticeLasts() {
        ManualClock clock;
        // The controller is rebuilt on a manual clock, so the transcriber's retry delay and the
        // notice lifetime pass only when the test advances it.
        m_rig.makeController(&clock);
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // From here the fake server answers with a 503 error, so the transcription of the next
        // utterance fails.
        m_rig.model().setErrorReply(503, R"({"error": {"message": "speech engine down"}})");
        QSignalSpy notice(&c, &InterviewController::audioLostNoticeChanged);
        // speak() supplies audio and forceFinalize ends the utterance at once, sending it for
        // transcription without waiting for silence.
        m_rig.speak();
        m_rig.transcriber().forceFinalize();
        // A 5xx is tried once more a second later; the notice follows the second failure.
        QTRY_VERIFY(clock.sleepers() > 0);
        clock.advance(WhisperTranscriber::kRetryDelay);
        QTRY_COMPARE(c.audioLostNotice(), QStringLiteral("Audio lost - please repeat"));
        QCOMPARE(notice.count(), 1);
        // Worked timing: 3900 ms after the notice appears it is still shown. After 100 ms more,
        // 4000 ms in all, it is cleared.
        clock.advance(std::chrono::milliseconds(3900));
        QCOMPARE(c.audioLostNotice(), QStringLiteral("Audio lost - please repeat"));
        clock.advance(std::chrono::milliseconds(100));
        QVERIFY(c.audioLostNotice().isEmpty());
        // Two change signals: one when the notice is set and one when it is cleared.
        QCOMPARE(notice.count(), 2);
    }

    void screenShareNoticeAtTheFirstStartUntilDismissed() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        QVERIFY(!c.showScreenShareNotice()); // where panels can be kept out of captures

        c.toggleSession();
        // With panels set to show in screen shares, the notice appears at the next start.
        c.setPanelsShowInScreenShares(true);
        QVERIFY(m_rig.startSession());
        QVERIFY(c.showScreenShareNotice());
        c.toggleSession();
        QVERIFY(m_rig.startSession());
        QVERIFY(c.showScreenShareNotice()); // not read yet: said again
        // Only dismissing clears it; a stop and start before that shows it again.
        c.dismissScreenShareNotice();
        QVERIFY(!c.showScreenShareNotice());
        c.toggleSession();
        QVERIFY(m_rig.startSession());
        QVERIFY(!c.showScreenShareNotice());
        // Remembered in the settings, also by the next program start.
        QVERIFY(ProfileManager().screenShareNoticeDismissed());
    }

    void projectsOfAnEarlierInterviewAreForgotten() {
        InterviewController& c = m_rig.controller();
        // The project named in this interview's answer is tracked until the next start.
        QVERIFY(m_rig.startSession());
        m_rig.script().queueAnswer(QStringLiteral("On StreamSync I built the ingestion path."));
        m_rig.hear(QStringLiteral("What did you build last?"));
        QCOMPARE(c.projectsTracked(), QStringList{QStringLiteral("StreamSync")});
        c.toggleSession();
        QVERIFY(m_rig.startSession());
        // A new start empties the tracked projects, so the next question's system message has
        // neither the project block nor the earlier name.
        QVERIFY(c.projectsTracked().isEmpty());
        m_rig.hear(QStringLiteral("What are you proud of?"));
        QVERIFY(!m_rig.script().lastSystemMessage().contains(QStringLiteral("PROJECT CONSISTENCY")));
        QVERIFY(!m_rig.script().lastSystemMessage().contains(QStringLiteral("StreamSync")));
    }

    void signingOutEndsTheInterviewAndLeavesNothingBehind() {
        AuthManager auth(m_rig.client());
        signUpAndAnswerOne(auth, QStringLiteral("ann"));
        // A failed QVERIFY inside the helper returned only from the helper, so the test stops here
        // itself.
        if (QTest::currentTestFailed())
            return;
        InterviewController& c = m_rig.controller();
        // The next answer is streaming when the user logs out.
        m_rig.script().queueAnswer(InterviewModel::stalled(QStringLiteral("Well, first")));
        c.processTranscription(QStringLiteral("And what was hard about it?"));
        // The test waits until partial text is visible, so the logout really interrupts a stream.
        QTRY_VERIFY(!c.liveAnswer().isEmpty());

        // An expanded context panel with an unsaved draft must be cleared by signing out.
        c.addContext()->setContextExpanded(true);
        c.addContext()->setManualContext(QStringLiteral("An unsaved draft"));

        LogCapture log;
        // Signing out stops the interview synchronously. Only the transcriber's shutdown finishes
        // later and is polled.
        auth.logout();
        QVERIFY(!c.isInterviewActive());
        QVERIFY(c.addContext()->manualContext().isEmpty());
        QVERIFY(!c.addContext()->isContextExpanded());
        QCOMPARE(c.conversation()->count(), 0);
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(c.projectsTracked().isEmpty());
        QVERIFY(!m_rig.chat().isGenerating());
        QTRY_VERIFY(!m_rig.transcriber().isTranscribing());
        QVERIFY(!m_rig.capture().isCapturing());
        // Saved first, through the ordinary stop: the answered question, not the streaming one.
        QCOMPARE(m_rig.sessionFileCount(), 1);
        const InterviewSession saved = m_rig.savedSessions().first();
        QCOMPARE(saved.questionCount, 1);
        QCOMPARE(saved.conversationHistory.first().question, QStringLiteral("What did you build last?"));
        QVERIFY(log.contains(QStringLiteral("💾 Session autosaved: 1 questions")));

        // Someone else signs in: nothing of the earlier interview is there.
        const QString other = QStringLiteral("bob") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        // A different account signs up on the same auth manager. The controller must show none of
        // the earlier interview's transient state.
        QVERIFY(awaitTask(auth.signup(other + QStringLiteral("@example.com"), other,
                                      QStringLiteral("another long password")))
                    .ok());
        QCOMPARE(c.conversation()->count(), 0);
        QVERIFY(c.modes()->currentTranscription().isEmpty());
        QVERIFY(c.editor()->lastFailedQuestion().isEmpty());
        QVERIFY(c.modes()->modesUsedInSession().isEmpty());
        QVERIFY(m_rig.startSession());
        QCOMPARE(c.conversation()->count(), 0);
        // The new user's start adds no file, because nothing has been answered yet.
        QCOMPARE(m_rig.sessionFileCount(), 1);
    }

    // The service refuses to renew the login during an interview (here: the login was ended
    // elsewhere): the program signs out the same way, so the interview is stopped and saved.
    void sessionExpiringForGoodEndsTheInterviewAsSigningOutDoes() {
        AuthManager auth(m_rig.client());
        signUpAndAnswerOne(auth, QStringLiteral("dan"));
        if (QTest::currentTestFailed())
            return;
        InterviewController& c = m_rig.controller();

        // A second client on the same backend ends the login behind the cached token. The
        // controller's own client does not learn of this until its next request.
        BackendAPIClient elsewhere(m_rig.client()->baseURL());
        awaitTask(elsewhere.logout(*BackendAPIClient::cachedJWT()));
        LogCapture log;
        // This transcription leads to a request the backend rejects. The renewal is refused, the
        // auth manager signs out, and the interview stops as on logout.
        c.processTranscription(QStringLiteral("And what was hard about it?"));
        QTRY_VERIFY(!auth.isAuthenticated());
        // The sign-out carries the expiry message rather than being silent.
        QCOMPARE(auth.signOutMessage(), QStringLiteral("Session expired. Please log in again."));
        QVERIFY(!c.isInterviewActive());
        QVERIFY(!m_rig.capture().isCapturing());
        QCOMPARE(m_rig.sessionFileCount(), 1);
        QCOMPARE(m_rig.savedSessions().first().conversationHistory.first().question,
                 QStringLiteral("What did you build last?"));
        QVERIFY(log.contains(QStringLiteral("💾 Session autosaved: 1 questions")));
    }

    void signingOutWhileStartingLeavesNoCaptureRunning() {
        AuthManager auth(m_rig.client());
        QTRY_VERIFY(!auth.isLoading());
        m_rig.makeController(nullptr, &auth);
        const QString name = QStringLiteral("cat") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QVERIFY(awaitTask(auth.signup(name + QStringLiteral("@example.com"), name,
                                      QStringLiteral("a long test password")))
                    .ok());
        InterviewController& c = m_rig.controller();
        // While starts are held, the audio source's start does not complete, leaving the
        // controller in the starting state.
        m_rig.audioSource().holdStarts();
        c.toggleSession();
        QVERIFY(c.isStartingSession());
        // Signing out during the start marks the interview inactive at once.
        auth.logout();
        QVERIFY(!c.isInterviewActive());
        // The held start completes after the sign-out. It must not leave a capture, a stream or a
        // transcriber running.
        m_rig.audioSource().releaseStarts();
        QTRY_VERIFY(!c.isStartingSession());
        QTRY_VERIFY(!m_rig.capture().isCapturing());
        QVERIFY(!m_rig.capture().hasStream());
        QVERIFY(!m_rig.transcriber().isTranscribing());
    }

    void stoppingClearsTheLiveState() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        // Coding mode buffers the heard text, and a screenshot is attached to it before the stop.
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("reverse a list"));
        c.modes()->attachScreenshot(screenshot(8, 8));
        // Stopping clears the coding buffer, the screenshots and the streaming question. Nothing
        // was answered, so nothing is saved.
        c.toggleSession();
        QVERIFY(!c.isInterviewActive());
        QVERIFY(c.modes()->codingBuffer().isEmpty());
        QVERIFY(c.modes()->attachedScreenshots().isEmpty());
        QVERIFY(c.streamingQuestion().isEmpty());
        QCOMPARE(m_rig.sessionFileCount(), 0); // nothing was answered
        QTRY_VERIFY(!m_rig.transcriber().isTranscribing());
    }

    void transcriptionAfterStopIsDropped() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        c.toggleSession();
        // Text heard after the stop is dropped before classification and leaves nothing pending.
        m_rig.hear(QStringLiteral("A late question?"));
        QVERIFY(m_rig.script().classified().isEmpty());
        QVERIFY(c.modes()->currentTranscription().isEmpty());
        QCOMPARE(c.conversation()->count(), 0);
    }

    void newStartWipesTheConversation() {
        InterviewController& c = m_rig.controller();
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("First question here?"));
        c.toggleSession();
        // The conversation stays visible after the stop and is cleared only by the next start.
        QCOMPARE(c.conversation()->count(), 1); // still shown after Stop
        QVERIFY(m_rig.startSession());
        QCOMPARE(c.conversation()->count(), 0);
        // The next start also resets the introduction flag and the canon.
        QVERIFY(!c.hasGivenIntroduction());
        QVERIFY(c.interviewCanon().isEmpty());
    }

    void savedRecordNamesModesAndContext() {
        InterviewController& c = m_rig.controller();
        const QString manual =
            QStringLiteral("Staff engineer role on the payments team, remote, Go and Rust");
        m_rig.context().saveManualContext(manual);
        QVERIFY(m_rig.startSession());
        m_rig.script().queueAnswer(QStringLiteral("Here:\n```go\nfunc f() {}\n```\n"));
        // Switching to Hold and back to Auto records each mode once, in the order first used: AUTO
        // then HOLD.
        c.modes()->handleHoldModeClick();
        c.modes()->handleAutoModeClick();
        m_rig.hear(QStringLiteral("Write a Go function"));
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        const InterviewSession session = m_rig.savedSessions().first();
        QCOMPARE(session.modesUsed, (QStringList{QStringLiteral("AUTO"), QStringLiteral("HOLD")}));
        // The manual context is longer than 50 characters, so the saved summary is the prefix, its
        // first 50 characters and "...".
        QCOMPARE(session.contextUsed.value_or(QString()),
                 QStringLiteral("Manual context: ") + manual.left(50) + QStringLiteral("..."));
        // The saved entry is recorded as CODING although the active mode when the question was
        // heard was Auto.
        QCOMPARE(session.conversationHistory.first().mode, QStringLiteral("CODING"));
        // A session that was never renamed is saved with no name at all.
        QVERIFY(!session.sessionName.has_value());
    }

    void contextUsedCutsWholeCharacters() {
        // 49 letters, then a family emoji of several code points: the cut keeps it whole.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // In UTF-16 the emoji takes 8 units: three surrogate pairs and two joiners. A cut at 50
        // units would land inside its first pair, so the expected summary keeps all 57 units
        // before "...".
        const QString manual = QString(49, QLatin1Char('a')) + family + QStringLiteral(" and more notes");
        m_rig.context().saveManualContext(manual);
        QVERIFY(m_rig.startSession());
        m_rig.hear(QStringLiteral("What is a mutex?"));
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        QCOMPARE(m_rig.savedSessions().first().contextUsed.value_or(QString()),
                 QStringLiteral("Manual context: ") + QString(49, QLatin1Char('a')) + family +
                     QStringLiteral("..."));
    }

    void setupViewLoadsManualContext() {
        m_rig.context().saveManualContext(QStringLiteral("Notes from before"));
        // Only the context manager and the sessions path are given. setupView must still load the
        // saved manual context into the panel and report no unsaved changes.
        InterviewController other(nullptr, nullptr, nullptr, &m_rig.context(), nullptr, nullptr,
                                  m_rig.sessionsPath());
        other.setupView();
        QCOMPARE(other.addContext()->manualContext(), QStringLiteral("Notes from before"));
        QVERIFY(!other.addContext()->hasUnsavedContextChanges());
    }

private:
    // The rig owns the backend, the fake model server and its script, the audio source, capture
    // and transcriber, and the controller under test that the tests reach through it.
    InterviewRig m_rig;
};

ZAZ_TEST_GUI_MAIN(TestInterviewController)
#include "TestInterviewController.moc"
