/*
 * Drives a live InterviewController through its conversation editor against a scripted model, and
 * checks what each action leaves in the conversation, the editor state and the saved session
 * files. The backend started in initTestCase is shared by every test. Each test function gets a
 * fresh controller and started session from init. Tests queue the model's reply on the rig's
 * script before the step that sends a request. A QSignalSpy on answerHandled shows when a
 * generation ended and with which GenerationOutcome. A LogCapture made just before a step lets the
 * test check the log lines that step writes.
 */
#include "tests/support/InterviewRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RequestsOnTheirWay.h"
#include "tests/support/TestMain.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zaz::test;

// Stop, edit, delete, regenerate and retry through the conversation editor of a live interview.
// An answer is recorded only when its generation completed; a regeneration that does not
// complete keeps the old entry.
class TestConversationEditor : public QObject {
    Q_OBJECT

private slots:
    // startBackend returns an empty string on success and otherwise a description of the problem,
    // which QVERIFY2 shows as the failure message and which stops the whole run.
    void initTestCase() {
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }
    // Runs before every test function and every data row, so no test sees another's conversation,
    // editor state or streaming question; the test aborts here if the session cannot start.
    void init() {
        m_rig.makeController();
        QVERIFY(m_rig.startSession());
    }
    void cleanup() { m_rig.destroyController(); }

    // Stop and Delete are expected to leave exactly the same state, so one body checks both rows.
    void stopOrDeleteWhileStreaming_data() {
        QTest::addColumn<bool>("useStop");
        QTest::newRow("Stop") << true;
        QTest::newRow("Delete") << false;
    }

    // A stalled answer shows its partial text and then never finishes, so the interruption lands
    // in mid-stream. The expected end state is one kept entry, a Cancelled outcome, no failed
    // question and a single session file.
    void stopOrDeleteWhileStreaming() {
        QFETCH(bool, useStop);
        InterviewController& c = m_rig.controller();
        // The first heard question completes normally and gives the entry that must survive the
        // interruption.
        m_rig.hear(QStringLiteral("Kept question?"));
        m_rig.script().queueAnswer(InterviewModel::stalled(QStringLiteral("Partial words")));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.processTranscription(QStringLiteral("Streaming question?"));
        // Waiting for the partial text proves the request reached the model before it is
        // interrupted; interrupting earlier would test a different path.
        QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Partial words"));
        QCOMPARE(c.streamingQuestion(), QStringLiteral("Streaming question?"));

        // Both rows expect the same delete log line, so Stop is expected to end in the same
        // removal as Delete.
        LogCapture log;
        if (useStop)
            c.editor()->stopStreaming();
        else
            c.editor()->deleteStreamingQuestion();
        QVERIFY(log.contains(QStringLiteral("🗑 Delete clicked - removing streaming Q&A")));
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(!c.isGenerating());
        QVERIFY(c.liveAnswer().isEmpty());
        // QTRY because the outcome may be signalled after stopStreaming or deleteStreamingQuestion
        // has returned.
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().value<GenerationOutcome>(), GenerationOutcome::Cancelled);
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Kept question?"));
        QVERIFY(c.editor()->lastFailedQuestion().isEmpty());
        QCOMPARE(m_rig.sessionFileCount(), 1); // only the kept question's save
    }

    // Edit while streaming stops the generation and opens the streaming text for editing.
    // Submitting re-asks with the corrected text as the new streaming question. The log must show
    // the old generation ended before the fresh one started.
    void editStreamingQuestionAndRegenerate() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::stalled());
        c.processTranscription(QStringLiteral("How do you shard a databse?"));
        QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Still thinking")); // the model has the request

        LogCapture log;
        c.editor()->editStreamingQuestion();
        QVERIFY(log.contains(QStringLiteral("✏️ Edit clicked - stopping generation")));
        QVERIFY(c.editor()->isEditingLastQuestion());
        QCOMPARE(c.editor()->editedQuestion(), QStringLiteral("How do you shard a databse?"));
        QVERIFY(!c.isGenerating());

        // The reply is queued before submitEdit, because submitting sends the new request at once.
        m_rig.script().queueAnswer(QStringLiteral("By tenant id."));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.editor()->setEditedQuestion(QStringLiteral("How do you shard a database?"));
        c.editor()->submitEdit();
        QVERIFY(!c.editor()->isEditingLastQuestion());
        QVERIFY(c.editor()->isRegenerating());
        QCOMPARE(c.streamingQuestion(), QStringLiteral("How do you shard a database?"));
        QVERIFY(log.contains(QStringLiteral(
            "🔄 Regenerating streaming question: 'How do you shard a database?' with 0 screenshots")));
        // The cancelled first generation may also be reported after the spy was made, so the count
        // can be 1 or 2. The entry count and its answer are what prove the regenerated answer
        // landed.
        QTRY_VERIFY(handled.count() >= 1);
        QTRY_COMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("How do you shard a database?"));
        QCOMPARE(m_rig.entries().first().answer, QStringLiteral("By tenant id."));
        QVERIFY(!c.editor()->isRegenerating());
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(c.editor()->editedQuestion().isEmpty());
        QVERIFY(log.contains(QStringLiteral("🧹 Old task stopped, starting fresh generation")));
        QVERIFY(log.contains(QStringLiteral("✅ Streaming question regenerated")));
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
        // The stopped generation had ended before the new one started.
        const QStringList lines = log.lines();
        // Escaping makes the emoji and punctuation match literally. QStringList::indexOf with a
        // regular expression needs the whole line to match and returns -1 when none does, so a
        // missing fresh-generation line makes the ordering check fail.
        const auto lineOf = [&lines](const QString& text) {
            return lines.indexOf(QRegularExpression(QRegularExpression::escape(text)));
        };
        const qsizetype stopped = lineOf(QStringLiteral("⚠️ Answer generation cancelled"));
        QVERIFY(stopped >= 0);
        QVERIFY(stopped < lineOf(QStringLiteral("🧹 Old task stopped, starting fresh generation")));
    }

    // After a failed answer there is nothing streaming, yet editStreamingQuestion is expected to
    // open the failed question for editing and clear the shown error.
    void editAfterFailureStartsFromFailedQuestion() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(QStringLiteral("What is a B-tree?"));
        QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("What is a B-tree?"));
        c.editor()->editStreamingQuestion();
        QCOMPARE(c.editor()->editedQuestion(), QStringLiteral("What is a B-tree?"));
        QVERIFY(c.editor()->isEditingLastQuestion());
        QVERIFY(c.generationError().isEmpty());
    }

    // The first coding-mode click starts coding mode, and the second sends the heard question with
    // both attached screenshots. The edited question then carries the trailing newline it was
    // stored with. On submit the old entry is taken out, and it comes back at the end with a new
    // time stamp, the same two screenshots and the coding instructions.
    void regenerateMovesEntryToEndWithScreenshots() {
        InterviewController& c = m_rig.controller();
        m_rig.hear(QStringLiteral("Warm-up question?"));
        c.handleCodingModeClick();
        m_rig.hear(QStringLiteral("Find the bug in this code"));
        c.modes()->attachScreenshot(screenshot(50, 40));
        c.modes()->attachScreenshot(screenshot(60, 40));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.handleCodingModeClick();
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(c.conversation()->count(), 2);
        // Waiting for the saved session to hold two questions makes the later check on history
        // index 1 start from the original entry.
        QTRY_COMPARE(m_rig.savedSessions().value(0).questionCount, 2);
        const QDateTime before = m_rig.entries().last().timestamp;

        c.editor()->editLastQuestion();
        QVERIFY(c.editor()->isEditingLastQuestion());
        QCOMPARE(c.editor()->editedQuestion(), QStringLiteral("Find the bug in this code\n"));
        c.editor()->setEditedQuestion(QStringLiteral("Find the off-by-one bug"));
        m_rig.script().queueAnswer(QStringLiteral("```python\nfor i in range(n):\n```"));
        LogCapture log;
        // Waiting 5 ms lets the regenerated entry's time stamp be strictly later than the old one,
        // which the check after the answer relies on.
        QTest::qWait(5); // a new time stamp
        c.editor()->submitEdit();
        // The old entry is out of the conversation while the regeneration runs, leaving only the
        // warm-up entry.
        QCOMPARE(c.conversation()->count(), 1);
        QVERIFY(c.editor()->isRegenerating());
        QVERIFY(log.contains(QStringLiteral(
            "🔄 Regenerating edited question: 'Find the off-by-one bug' with 2 screenshot(s)")));
        // Two signals in all: the original coding answer and the regeneration.
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(handled.last().first().value<GenerationOutcome>(), GenerationOutcome::Completed);

        QCOMPARE(c.conversation()->count(), 2);
        const ConversationEntry& last = m_rig.entries().last();
        QCOMPARE(last.question, QStringLiteral("Find the off-by-one bug"));
        QCOMPARE(last.answer, QStringLiteral("```python\nfor i in range(n):\n```"));
        QCOMPARE(last.screenshots.size(), 2);
        QVERIFY(last.timestamp > before);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Warm-up question?"));
        // Still in CODING: the kept screenshots travel again with the coding instructions.
        QCOMPARE(m_rig.script().lastImageCount(), 2);
        QVERIFY(m_rig.script().lastSystemMessage().contains(QStringLiteral("This is a coding question")));
        QVERIFY(!c.editor()->isRegenerating());
        QVERIFY(c.streamingQuestion().isEmpty());
        QVERIFY(log.contains(QStringLiteral("✅ Regeneration complete")));
        // The interview's one session file now holds the regenerated pair in place of the old one.
        QTRY_COMPARE(m_rig.savedSessions().value(0).conversationHistory.value(1).question,
                     QStringLiteral("Find the off-by-one bug"));
        QCOMPARE(m_rig.sessionFileCount(), 1);
    }

    // A question of only whitespace is rejected by submitEdit: the entry stays, no regeneration
    // starts and nothing becomes the streaming question.
    void regenerateWithBlankQuestionDoesNothing() {
        InterviewController& c = m_rig.controller();
        m_rig.hear(QStringLiteral("Only question?"));
        c.editor()->editLastQuestion();
        c.editor()->setEditedQuestion(QStringLiteral("  \n\t "));
        c.editor()->submitEdit();
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Only question?"));
        QVERIFY(!c.editor()->isRegenerating());
        QVERIFY(c.streamingQuestion().isEmpty());
    }

    // cancelEdit drops the typed text. A single answer request, the one for the heard question,
    // shows that nothing new was sent.
    void cancelledEditChangesNothing() {
        InterviewController& c = m_rig.controller();
        m_rig.hear(QStringLiteral("Only question?"));
        c.editor()->editLastQuestion();
        c.editor()->setEditedQuestion(QStringLiteral("Something else"));
        c.editor()->cancelEdit();
        QVERIFY(!c.editor()->isEditingLastQuestion());
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Only question?"));
        QCOMPARE(m_rig.script().answerRequests().size(), 1);
    }

    // Both rows end without a completed answer; only the failed one is expected to remember the
    // edited question for a retry.
    void regenerationThatDoesNotCompleteKeepsTheEntry_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("failed") << true;
        QTest::newRow("cancelled") << false;
    }

    // regenerateLastAnswer removes the entry at once, so the count is 0 while the request is out.
    // Once the Failed or Cancelled outcome arrives, the original question and answer are expected
    // back unchanged.
    void regenerationThatDoesNotCompleteKeepsTheEntry() {
        QFETCH(bool, fails);
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(QStringLiteral("The original answer."));
        m_rig.hear(QStringLiteral("Original question?"));
        // Waiting for the first save makes the final count of one file prove that neither outcome
        // wrote a second one.
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);

        m_rig.script().queueAnswer(fails ? InterviewModel::failure() : InterviewModel::stalled());
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.editor()->editLastQuestion();
        c.editor()->setEditedQuestion(QStringLiteral("Edited question?"));
        c.editor()->regenerateLastAnswer();
        QCOMPARE(c.conversation()->count(), 0);
        if (!fails) {
            // The stalled reply keeps the regeneration open, so deleting the streaming question
            // cancels it mid-stream.
            QTRY_COMPARE(c.liveAnswer(), QStringLiteral("Still thinking")); // the model has the request
            c.editor()->deleteStreamingQuestion();
        }
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().value<GenerationOutcome>(),
                 fails ? GenerationOutcome::Failed : GenerationOutcome::Cancelled);

        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Original question?"));
        QCOMPARE(m_rig.entries().first().answer, QStringLiteral("The original answer."));
        QVERIFY(!c.editor()->isRegenerating());
        QCOMPARE(c.editor()->lastFailedQuestion(), fails ? QStringLiteral("Edited question?") : QString());
        QCOMPARE(m_rig.sessionFileCount(), 1);
    }

    // Retry re-sends the failed question as the streaming question, clears the failed question and
    // the error at once, and records the answer as the only entry.
    void retryAfterFailure() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(QStringLiteral("What is CAP?"));
        QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("What is CAP?"));
        QVERIFY(!c.generationError().isEmpty());

        m_rig.script().queueAnswer(QStringLiteral("Consistency, availability, partitions."));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.editor()->retryLastQuestion();
        QVERIFY(c.editor()->lastFailedQuestion().isEmpty());
        QVERIFY(c.generationError().isEmpty());
        QCOMPARE(c.streamingQuestion(), QStringLiteral("What is CAP?"));
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().answer, QStringLiteral("Consistency, availability, partitions."));
        QVERIFY(c.streamingQuestion().isEmpty());
        QTRY_COMPARE(m_rig.sessionFileCount(), 1);
    }

    // A regeneration that failed and is then tried again, by Retry or by a new edit, replaces the
    // entry it was meant to replace: one entry, with the edited question, in the conversation and
    // in the saved session; a retry that fails again puts the old entry back once more.
    void retryOfAFailedRegenerationReplacesTheEntry_data() {
        QTest::addColumn<bool>("byEdit");
        QTest::addColumn<bool>("failsOnce");
        QTest::newRow("retry") << false << false;
        QTest::newRow("retry failing once more") << false << true;
        QTest::newRow("edit of the streaming row") << true << false;
    }

    // Signal counts trace the path. failRegeneration brings the spy to 1. The extra failing retry
    // makes it 2. The successful retry or edit makes it 2, or 3 after the extra failure.
    void retryOfAFailedRegenerationReplacesTheEntry() {
        QFETCH(bool, byEdit);
        QFETCH(bool, failsOnce);
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(QStringLiteral("Answer one."));
        m_rig.hear(QStringLiteral("Question one?"));
        m_rig.script().queueAnswer(QStringLiteral("The original answer."));
        m_rig.hear(QStringLiteral("Original question?"));
        // Waiting for both questions in the saved session makes history index 1 the original entry
        // before it is replaced.
        QTRY_COMPARE(m_rig.savedSessions().value(0).questionCount, 2);

        QSignalSpy handled(&c, &InterviewController::answerHandled);
        failRegeneration(handled);
        // The failed regeneration restored the original entry, so both entries are present again.
        QCOMPARE(c.conversation()->count(), 2); // put back
        QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("Edited question?"));

        if (failsOnce) {
            m_rig.script().queueAnswer(InterviewModel::failure(QStringLiteral("Again")));
            c.editor()->retryLastQuestion();
            QTRY_COMPARE(handled.count(), 2);
            QCOMPARE(c.conversation()->count(), 2);
            QCOMPARE(m_rig.entries().last().question, QStringLiteral("Original question?"));
            QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("Edited question?"));
        }

        m_rig.script().queueAnswer(QStringLiteral("The edited answer."));
        if (byEdit) {
            // Edit with nothing streaming starts from the failed edited question, so submitting
            // unchanged text retries it.
            c.editor()->editStreamingQuestion();
            QCOMPARE(c.editor()->editedQuestion(), QStringLiteral("Edited question?"));
            c.editor()->submitEdit();
        } else {
            c.editor()->retryLastQuestion();
        }
        QTRY_COMPARE(handled.count(), failsOnce ? 3 : 2);
        QCOMPARE(handled.last().first().value<GenerationOutcome>(), GenerationOutcome::Completed);
        QCOMPARE(c.conversation()->count(), 2);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Question one?"));
        QCOMPARE(m_rig.entries().last().question, QStringLiteral("Edited question?"));
        QCOMPARE(m_rig.entries().last().answer, QStringLiteral("The edited answer."));
        // The model was asked without the entry being replaced in the conversation so far.
        QVERIFY(!m_rig.script().lastSystemMessage().contains(QStringLiteral("The original answer.")));
        // The earlier pair is still sent as context; only the entry being replaced is left out.
        QVERIFY(m_rig.script().lastSystemMessage().contains(QStringLiteral("Answer one.")));

        QTRY_COMPARE(m_rig.savedSessions().value(0).conversationHistory.value(1).question,
                     QStringLiteral("Edited question?"));
        const InterviewSession saved = m_rig.savedSessions().first();
        QCOMPARE(saved.questionCount, 2);
        QCOMPARE(m_rig.sessionFileCount(), 1);
    }

    // The failed regeneration put the original entry back. Deleting it leaves nothing to replace,
    // so the successful retry is expected to add the edited question as a new entry.
    void retryOfAFailedRegenerationAfterTheEntryWasDeletedAddsIt() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(QStringLiteral("The original answer."));
        m_rig.hear(QStringLiteral("Original question?"));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        failRegeneration(handled);
        c.editor()->deleteLastQuestion(); // the entry it would replace is gone
        QCOMPARE(c.conversation()->count(), 0);

        m_rig.script().queueAnswer(QStringLiteral("The edited answer."));
        c.editor()->retryLastQuestion();
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("Edited question?"));
    }

    // The second failure streams a partial "Consis" before failing. Nothing is recorded or saved,
    // and the same question stays ready for another retry.
    void retryThatFailsAgainRecordsNothing() {
        InterviewController& c = m_rig.controller();
        m_rig.script().queueAnswer(InterviewModel::failure());
        m_rig.hear(QStringLiteral("What is CAP?"));
        m_rig.script().queueAnswer(InterviewModel::failure(QStringLiteral("Consis")));
        QSignalSpy handled(&c, &InterviewController::answerHandled);
        c.editor()->retryLastQuestion();
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().value<GenerationOutcome>(), GenerationOutcome::Failed);
        QCOMPARE(c.conversation()->count(), 0);
        QCOMPARE(c.editor()->lastFailedQuestion(), QStringLiteral("What is CAP?"));
        QCOMPARE(m_rig.sessionFileCount(), 0);
    }

    // With no failed question, retryLastQuestion is expected to send nothing, either to the model
    // script or as a pending client request.
    void retryWithNothingFailedDoesNothing() {
        InterviewController& c = m_rig.controller();
        m_rig.hear(QStringLiteral("Fine question?"));
        const int requests = int(m_rig.script().answerRequests().size());
        // requestsOnTheirWay lists the requests the client has sent and not yet seen answered; its
        // size is compared again after the retry.
        const int onTheirWay = int(requestsOnTheirWay(*m_rig.client()).size());
        c.editor()->retryLastQuestion();
        QCOMPARE(requestsOnTheirWay(*m_rig.client()).size(), onTheirWay);
        QVERIFY(!c.isGenerating());
        QCOMPARE(m_rig.script().answerRequests().size(), requests);
        QVERIFY(c.streamingQuestion().isEmpty());
        QCOMPARE(c.conversation()->count(), 1);
    }

    // requestDeleteLastQuestion only raises the confirmation, and cancelling it removes nothing.
    // confirmDeleteLastQuestion removes the last entry and hides the confirmation.
    // deleteLastQuestion removes without asking. On an empty conversation, deleting logs nothing
    // and no confirmation is raised.
    void deleteLastQuestionAsksFirst() {
        InterviewController& c = m_rig.controller();
        // Only the first question gets an answer that names a project, so the project is expected
        // to stay tracked after the second entry is deleted.
        m_rig.script().queueAnswer(QStringLiteral("At PaymentHub we did that."));
        m_rig.hear(QStringLiteral("First?"));
        m_rig.hear(QStringLiteral("Second?"));
        c.editor()->requestDeleteLastQuestion();
        QVERIFY(c.editor()->showDeleteConfirmation());
        c.editor()->cancelDeleteLastQuestion();
        QVERIFY(!c.editor()->showDeleteConfirmation());
        QCOMPARE(c.conversation()->count(), 2);

        LogCapture log;
        c.editor()->requestDeleteLastQuestion();
        c.editor()->confirmDeleteLastQuestion();
        QVERIFY(!c.editor()->showDeleteConfirmation());
        QCOMPARE(c.conversation()->count(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("First?"));
        QVERIFY(log.contains(QStringLiteral("🗑️ Last question deleted from history (remaining: 1)")));
        QCOMPARE(c.projectsTracked(), QStringList{QStringLiteral("PaymentHub")});

        c.editor()->deleteLastQuestion();
        QCOMPARE(c.conversation()->count(), 0);
        // The log is cleared so the check that follows sees only what the two calls on an empty
        // conversation write.
        log.clear();
        c.editor()->deleteLastQuestion();
        c.editor()->requestDeleteLastQuestion();
        QVERIFY(!c.editor()->showDeleteConfirmation());
        QVERIFY(log.lines().filter(QStringLiteral("deleted")).isEmpty());
    }

private:
    // Edits the last question to "Edited question?" and has its regeneration fail.
    void failRegeneration(QSignalSpy& handled) {
        InterviewController& c = m_rig.controller();
        const qsizetype before = handled.count();
        m_rig.script().queueAnswer(InterviewModel::failure());
        c.editor()->editLastQuestion();
        c.editor()->setEditedQuestion(QStringLiteral("Edited question?"));
        c.editor()->regenerateLastAnswer();
        QTRY_COMPARE(handled.count(), before + 1);
    }

    // One rig serves all tests. The backend lives for the whole run, while init and cleanup make
    // and destroy the controller around each test.
    InterviewRig m_rig;
};

ZAZ_TEST_GUI_MAIN(TestConversationEditor)
#include "TestConversationEditor.moc"
