/*
 * Tests the listening-mode state machine on its own, with a real ProfileManager over cleared
 * QSettings and a null second constructor argument. Each test starts in a fresh session with both
 * one-time guides suppressed. The data-driven transitions test uses the enter and click helpers to
 * reach a starting mode and press one button, then checks the mode, the change signal, the HOLD
 * flags and the modes-used list. The other tests follow the CODING buffer through entry, editing,
 * merging, screenshots and clearing, and compare what a stop and a sign-out each leave behind.
 */
#include "context/ProfileManager.h"
#include "engine/ListeningModeMachine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zaz::test;

namespace {

// Builds a solid-filled image of the given size; only its dimensions matter, e.g. width 300 tells
// which of two attached screenshots survived a removal.
QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

// AUTO, HOLD and CODING on their own: the transitions, the CODING buffer kept across modes and
// held apart while it is edited, its screenshots and the guides. The profile is the real one in
// the isolated settings; no transcriber is needed to enter HOLD.
class TestListeningModeMachine : public QObject {
    Q_OBJECT

    // Drives the machine from a fresh session into `mode`; a locked HOLD has heard its utterance.
    void enter(const QString& mode) {
        // Both HOLD forms begin with a HOLD click, and the locked form adds lockHold; any other
        // string, "AUTO" included, calls nothing and leaves the fresh session in AUTO.
        if (mode == QLatin1String("HOLD") || mode == QLatin1String("locked HOLD"))
            m_modes->handleHoldModeClick();
        if (mode == QLatin1String("locked HOLD"))
            m_modes->lockHold();
        if (mode == QLatin1String("CODING"))
            m_modes->enterCodingMode();
    }

    // Any name other than "AUTO" or "HOLD" is treated as the CODING button.
    void click(const QString& button) {
        if (button == QLatin1String("AUTO"))
            m_modes->handleAutoModeClick();
        else if (button == QLatin1String("HOLD"))
            m_modes->handleHoldModeClick();
        else
            m_modes->enterCodingMode();
    }

private slots:
    // Clearing QSettings first gives every test a profile with no stored choices; the two "never
    // show" flags then let HOLD and CODING be entered directly, and the intro and guide tests turn
    // them back off.
    void init() {
        QSettings().clear();
        m_profile = std::make_unique<ProfileManager>();
        m_profile->setNeverShowHoldIntro(true);
        m_profile->setNeverShowCodingGuide(true);
        m_modes = std::make_unique<ListeningModeMachine>(m_profile.get(), nullptr);
        m_modes->beginSession();
    }
    // The machine goes first because it was given a raw pointer to the profile.
    void cleanup() {
        m_modes.reset();
        m_profile.reset();
    }

    // Each row gives the starting mode, the button, the expected mode, pending finalization, the
    // lock, and the modes used. The list comes out in alphabetical order, not order of use: "HOLD,
    // CODING" expects AUTO, CODING, HOLD although HOLD came before CODING.
    void transitions_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<ListeningMode>("mode");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("used");
        const QString a = QStringLiteral("AUTO"), h = QStringLiteral("HOLD"), c = QStringLiteral("CODING");
        const QString locked = QStringLiteral("locked HOLD");
        // Only a click that enters HOLD leaves finalization pending; no row ends locked, since
        // every click from a locked HOLD leaves it.
        QTest::newRow("AUTO, HOLD") << a << h << ListeningMode::Hold << true << false << QStringList{a, h};
        QTest::newRow("AUTO, AUTO") << a << a << ListeningMode::Auto << false << false << QStringList{a};
        QTest::newRow("AUTO, CODING")
            << a << c << ListeningMode::Coding << false << false << QStringList{a, c};
        // The HOLD button pressed while in HOLD acts as RESUME and returns to AUTO.
        QTest::newRow("HOLD, RESUME") << h << h << ListeningMode::Auto << false << false << QStringList{a, h};
        QTest::newRow("HOLD, AUTO") << h << a << ListeningMode::Auto << false << false << QStringList{a, h};
        QTest::newRow("HOLD, CODING")
            << h << c << ListeningMode::Coding << false << false << QStringList{a, c, h};
        QTest::newRow("locked HOLD, RESUME")
            << locked << h << ListeningMode::Auto << false << false << QStringList{a, h};
        QTest::newRow("locked HOLD, CODING")
            << locked << c << ListeningMode::Coding << false << false << QStringList{a, c, h};
        QTest::newRow("CODING, HOLD")
            << c << h << ListeningMode::Hold << true << false << QStringList{a, c, h};
        QTest::newRow("CODING, AUTO") << c << a << ListeningMode::Auto << false << false << QStringList{a, c};
    }

    // The spy is attached after enter, so it counts only what the click emits: one
    // activeModeChanged on a real change and none when the mode stays, as in "AUTO, AUTO".
    void transitions() {
        QFETCH(QString, from);
        QFETCH(QString, button);
        QFETCH(ListeningMode, mode);
        QFETCH(bool, pending);
        QFETCH(bool, locked);
        QFETCH(QStringList, used);
        enter(from);
        QSignalSpy modeChanged(m_modes.get(), &ListeningModeMachine::activeModeChanged);
        const ListeningMode before = m_modes->activeMode();
        click(button);
        QCOMPARE(m_modes->activeMode(), mode);
        QCOMPARE(modeChanged.count(), before == mode ? 0 : 1);
        QCOMPARE(m_modes->holdFinalizationPending(), pending);
        QCOMPARE(m_modes->holdModeLocked(), locked);
        QCOMPARE(m_modes->modesUsedInSessionList(), used);
        QCOMPARE(m_modes->activeModeName(), listeningModeName(mode));
    }

    // With the intro allowed, the first HOLD click only raises the intro and stays in AUTO;
    // confirming with true enters HOLD with finalization pending and stores the "never show"
    // choice in the profile.
    void holdIntroductionLeadsIntoHold() {
        m_profile->setNeverShowHoldIntro(false);
        m_modes->handleHoldModeClick();
        QVERIFY(m_modes->showHoldIntro());
        QCOMPARE(m_modes->activeMode(), ListeningMode::Auto);
        m_modes->confirmHoldIntro(true);
        QVERIFY(!m_modes->showHoldIntro());
        QCOMPARE(m_modes->activeMode(), ListeningMode::Hold);
        QVERIFY(m_modes->holdFinalizationPending());
        QVERIFY(m_profile->neverShowHoldIntro());
    }

    // Entering CODING moves the shown text into the buffer with a line feed appended, except a
    // filler such as "okay", which is dropped and leaves the buffer empty; a log line names which
    // happened.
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
        m_modes->setCurrentTranscription(shown);
        LogCapture log;
        m_modes->enterCodingMode();
        QCOMPARE(m_modes->activeMode(), ListeningMode::Coding);
        QVERIFY(m_modes->currentTranscription().isEmpty());
        QCOMPARE(m_modes->codingBuffer(), buffer);
        QVERIFY(log.contains(logLine));
        QVERIFY(log.contains(QStringLiteral("🟣 Switched to CODING MODE")));
    }

    // The guide shows on the first CODING entry of a session and marks it seen; dismissing with
    // false hides it, and a later entry after AUTO does not bring it back.
    void codingGuideOncePerSession() {
        m_profile->setNeverShowCodingGuide(false);
        m_modes->enterCodingMode();
        QVERIFY(m_modes->showCodingGuide());
        QVERIFY(m_modes->hasSeenCodingGuideThisSession());
        m_modes->dismissCodingGuide(false);
        QVERIFY(!m_modes->showCodingGuide());
        m_modes->handleAutoModeClick();
        m_modes->enterCodingMode();
        QVERIFY(!m_modes->showCodingGuide());

        // A new session shows it again; "Don't show again" ends that.
        m_modes->beginSession();
        QVERIFY(!m_modes->hasSeenCodingGuideThisSession());
        m_modes->enterCodingMode();
        QVERIFY(m_modes->showCodingGuide());
        m_modes->dismissCodingGuide(true);
        QVERIFY(m_profile->neverShowCodingGuide());
    }

    // "Two sum" is kept as "Two sum\n", and the AUTO click leaves the buffer untouched.
    void bufferSurvivesAutoAndBack() {
        m_modes->enterCodingMode();
        m_modes->bufferTranscription(QStringLiteral("Two sum"));
        LogCapture log;
        m_modes->handleAutoModeClick();
        QVERIFY(log.contains(QStringLiteral("✅ Switched to AUTO MODE (coding buffer preserved)")));
        QCOMPARE(m_modes->activeMode(), ListeningMode::Auto);
        m_modes->enterCodingMode();
        QCOMPARE(m_modes->codingBuffer(), QStringLiteral("Two sum\n"));
    }

    // While the editing flag is on, new text goes to a separate incoming buffer so hand edits are
    // not overwritten; turning the flag off appends it, giving "typed by hand\n" + "spoken
    // meanwhile\n".
    void incomingWhileEditingMergesOnFocusLoss() {
        m_modes->enterCodingMode();
        m_modes->setCodingBuffer(QStringLiteral("typed by hand\n"));
        m_modes->setEditingBuffer(true);
        LogCapture log;
        m_modes->bufferTranscription(QStringLiteral("spoken meanwhile"));
        QCOMPARE(m_modes->codingBuffer(), QStringLiteral("typed by hand\n"));
        QCOMPARE(m_modes->incomingTranscriptions(), QStringLiteral("spoken meanwhile\n"));
        QVERIFY(log.contains(QStringLiteral(
            "🟣 CODING MODE: Added to incoming buffer (editing in progress) - \"spoken meanwhile\"")));
        m_modes->setEditingBuffer(false);
        QCOMPARE(m_modes->codingBuffer(), QStringLiteral("typed by hand\nspoken meanwhile\n"));
        QVERIFY(m_modes->incomingTranscriptions().isEmpty());
        QVERIFY(log.contains(QStringLiteral("🔄 Auto-merged incoming transcriptions")));
    }

    // A manual merge appends incoming text in arrival order ("first\nsecond\n") but leaves the
    // editing flag on; a second merge with nothing incoming logs no line containing "merge".
    void mergeNow() {
        m_modes->enterCodingMode();
        m_modes->setEditingBuffer(true);
        m_modes->bufferTranscription(QStringLiteral("first"));
        m_modes->bufferTranscription(QStringLiteral("second"));
        LogCapture log;
        m_modes->mergeIncomingTranscriptions();
        QCOMPARE(m_modes->codingBuffer(), QStringLiteral("first\nsecond\n"));
        QVERIFY(m_modes->incomingTranscriptions().isEmpty());
        QVERIFY(log.contains(QStringLiteral("✅ Manual merge completed")));
        log.clear();
        m_modes->mergeIncomingTranscriptions();
        QVERIFY(log.lines().filter(QStringLiteral("merge")).isEmpty());
        QVERIFY(m_modes->isEditingBuffer());
    }

    // The first thumbnail is expected to be a PNG data URL.
    void screenshotsAttachAndRemove() {
        m_modes->enterCodingMode();
        LogCapture log;
        m_modes->attachScreenshot(screenshot(10, 10));
        QVERIFY(log.contains(QStringLiteral("📸 Screenshot captured and attached (total: 1)")));
        m_modes->attachScreenshot(screenshot(300, 200));
        QCOMPARE(m_modes->attachedScreenshotCount(), 2);
        QCOMPARE(m_modes->attachedScreenshotThumbnails().size(), 2);
        QVERIFY(m_modes->attachedScreenshotThumbnails().first().startsWith(
            QStringLiteral("data:image/png;base64,")));

        // With two screenshots, indices 2 and -1 are out of range and ignored; index 0 removes the
        // 10-wide one.
        m_modes->removeScreenshot(2);
        m_modes->removeScreenshot(-1);
        QCOMPARE(m_modes->attachedScreenshotCount(), 2);
        m_modes->removeScreenshot(0);
        QVERIFY(log.contains(QStringLiteral("🗑️ Screenshot removed (remaining: 1)")));
        QCOMPARE(m_modes->attachedScreenshots().first().width(), 300);

        // "some text" goes into the buffer and, with editing on, "more" goes to incoming, so the
        // clear must empty both. Clearing takes two steps: the request raises a confirmation,
        // cancelling keeps everything, and the final call empties buffer, incoming and screenshots
        // and lowers the confirmation.
        m_modes->bufferTranscription(QStringLiteral("some text"));
        m_modes->setEditingBuffer(true);
        m_modes->bufferTranscription(QStringLiteral("more"));
        m_modes->requestClearBuffer();
        QVERIFY(m_modes->showClearBufferConfirmation());
        m_modes->cancelClearBuffer();
        QCOMPARE(m_modes->attachedScreenshotCount(), 1);
        m_modes->requestClearBuffer();
        m_modes->clearBufferAndScreenshots();
        QVERIFY(!m_modes->showClearBufferConfirmation());
        QVERIFY(m_modes->codingBuffer().isEmpty());
        QVERIFY(m_modes->incomingTranscriptions().isEmpty());
        QVERIFY(m_modes->attachedScreenshots().isEmpty());
        QVERIFY(
            log.contains(QStringLiteral("🗑️ Buffer, incoming transcriptions, and screenshots cleared")));
    }

    // A stop empties what was heard and releases HOLD but keeps the mode, the modes used and what
    // is on screen; a sign-out leaves nothing of the session, not even a guide or a dialog.
    void sessionEndsClearWhatTheyShould_data() {
        // reset selects reset() over clearSession(). A stop keeps HOLD, the last mode entered,
        // along with all three modes used and the open dialogs; a sign-out returns to AUTO with an
        // empty list.
        QTest::addColumn<bool>("reset");
        QTest::addColumn<ListeningMode>("mode");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<bool>("dialogs");
        QTest::newRow("stop") << false << ListeningMode::Hold
                              << QStringList{QStringLiteral("AUTO"), QStringLiteral("CODING"),
                                             QStringLiteral("HOLD")}
                              << true;
        QTest::newRow("sign-out") << true << ListeningMode::Auto << QStringList() << false;
    }

    void sessionEndsClearWhatTheyShould() {
        QFETCH(bool, reset);
        QFETCH(ListeningMode, mode);
        QFETCH(QStringList, used);
        QFETCH(bool, dialogs);
        // Builds every kind of session state first: a shown guide, buffered and incoming text, a
        // screenshot, a pending clear confirmation, and then a locked HOLD, a RESUME and a second
        // locked HOLD, so the end call meets a locked HOLD.
        m_profile->setNeverShowCodingGuide(false);
        m_modes->enterCodingMode();
        m_modes->bufferTranscription(QStringLiteral("Reverse a list"));
        m_modes->setEditingBuffer(true);
        m_modes->bufferTranscription(QStringLiteral("in place"));
        m_modes->attachScreenshot(screenshot(8, 8));
        m_modes->requestClearBuffer();
        m_modes->activateHoldMode();
        m_modes->lockHold();
        m_modes->setCurrentTranscription(QStringLiteral("heard while locked"));
        m_modes->handleHoldModeClick(); // RESUME
        m_modes->activateHoldMode();
        m_modes->lockHold();

        if (reset)
            m_modes->reset();
        else
            m_modes->clearSession();
        // Both endings must empty the heard text, both buffers, the screenshots and thumbnails,
        // and both HOLD flags.
        QCOMPARE(m_modes->activeMode(), mode);
        QCOMPARE(m_modes->modesUsedInSessionList(), used);
        QVERIFY(m_modes->currentTranscription().isEmpty());
        QVERIFY(m_modes->codingBuffer().isEmpty());
        QVERIFY(m_modes->incomingTranscriptions().isEmpty());
        QVERIFY(m_modes->attachedScreenshots().isEmpty());
        QVERIFY(m_modes->attachedScreenshotThumbnails().isEmpty());
        QVERIFY(!m_modes->holdModeLocked());
        QVERIFY(!m_modes->holdFinalizationPending());
        QCOMPARE(m_modes->showClearBufferConfirmation(), dialogs);
        QCOMPARE(m_modes->showCodingGuide(), dialogs);
        QCOMPARE(m_modes->hasSeenCodingGuideThisSession(), dialogs);
    }

private:
    std::unique_ptr<ProfileManager> m_profile;
    std::unique_ptr<ListeningModeMachine> m_modes;
};

ZAZ_TEST_GUI_MAIN(TestListeningModeMachine)
#include "TestListeningModeMachine.moc"
