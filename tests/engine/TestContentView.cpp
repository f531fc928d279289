/*
 * Interface tests for ContentView.qml, loaded in a real QQuickView around a controller built by
 * InterviewRig on the backend service and its scripted model. The backend starts once for the
 * whole case; before each test a fresh controller and view are made and a session is started, so
 * most tests begin listening in AUTO mode, and tests about the idle view drop the view and build
 * both again. Clicks and keys go through the window as real events after layouts have polished,
 * and results are read back from named items or from the controller.
 */
#include "backend/BackendConnection.h"
#include "speech/AudioSourceChoice.h"
#include "tests/support/InterviewRig.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QuickItems.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/SpeakersAndHeadset.h"
#include "tests/support/TestMain.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(ZazizeRU_ThemePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)
// The settings page, opened from the header.
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)

using zaz::test::InterviewModel;
using zaz::test::InterviewRig;

// The main view on a real controller: clicks and typing go through the window, and what the
// view shows is read back from its items.
class TestContentView : public QObject {
    Q_OBJECT

    InterviewRig m_rig;
    // Reset before any new controller is built, because the view's root holds the controller as a
    // property.
    std::unique_ptr<QQuickView> m_view;

    QQuickItem* item(const QString& name) const { return zaz::test::findItem(m_view->rootObject(), name); }
    // Counts the item itself and every descendant with that name; used to check how many rows or
    // buttons exist as items.
    static int countItems(QQuickItem* from, const QString& name) {
        int count = from->objectName() == name;
        for (QQuickItem* child : from->childItems())
            count += countItems(child, name);
        return count;
    }
    // Whether some of `target` shows inside the visible area of `viewport`.
    static bool showsIn(QQuickItem* target, QQuickItem* viewport) {
        // Both rectangles are compared in scene coordinates, so nesting depth does not matter; any
        // overlap at all counts as shown.
        const QRectF shown = viewport->mapRectToScene(QRectF(0, 0, viewport->width(), viewport->height()));
        const QRectF place = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        return target->isVisible() && shown.intersects(place);
    }

    // A real mouse click in the middle of a visible item.
    bool click(const QString& name) {
        // Layouts settle on the next polish; a click before that would land on old positions.
        if (!QQuickTest::qWaitForPolish(m_view.get()))
            return false;
        // The item is looked up only after the polish, and a missing, hidden or disabled target is
        // reported as a failed click instead of being clicked.
        QQuickItem* target = item(name);
        if (!target || !target->isVisible() || !target->isEnabled())
            return false;
        zaz::test::click(m_view.get(), target);
        return true;
    }

    // Clicks a named control inside one container (dialogs share their buttons' names).
    bool clickIn(QQuickItem* container, const QString& name) {
        if (!QQuickTest::qWaitForPolish(m_view.get()))
            return false;
        // Unlike click, the enabled state is not checked here.
        QQuickItem* target = zaz::test::findItem(container, name);
        if (!target || !target->isVisible())
            return false;
        zaz::test::click(m_view.get(), target);
        return true;
    }

    // A visible item of that name showing that text, popups included.
    static QQuickItem* findShown(QQuickItem* from, const QString& name, const QString& text) {
        // The search stops at a hidden item, so nothing below it is returned.
        if (!from->isVisible())
            return nullptr;
        if (from->objectName() == name && from->property("text").toString() == text)
            return from;
        for (QQuickItem* child : from->childItems()) {
            if (QQuickItem* found = findShown(child, name, text))
                return found;
        }
        return nullptr;
    }

    bool clickShown(const QString& name, const QString& text) {
        QQuickItem* target = nullptr;
        // Menus and popups open after the click that asks for them, so the item is polled for up
        // to qWaitFor's default time.
        if (!QTest::qWaitFor(
                [&] { return (target = findShown(m_view->contentItem(), name, text)) != nullptr; }))
            return false;
        // A popup settles its place once it is open.
        if (!QQuickTest::qWaitForPolish(m_view.get()))
            return false;
        zaz::test::click(m_view.get(), target);
        return true;
    }

    void typeText(const QString& text) {
        // One key click per character, sent by its Latin-1 code; the tests here type plain ASCII
        // only.
        for (const QChar c : text)
            QTest::keyClick(m_view.get(), c.toLatin1());
    }

    QString codingLabel() const { return item(QStringLiteral("codingButton"))->property("text").toString(); }

    void showView() {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The controller is set as an initial property, so it is in place before the root's
        // bindings are first evaluated.
        m_view->setInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(&m_rig.controller())}});
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        // A fixed 450 × 650 window; the long-interview test relies on thirty wrapped answers being
        // far taller than the list.
        m_view->resize(450, 650);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/ZazizeRU/Engine/ContentView.qml")));
        QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(QString::number(m_view->errors().size())));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

private slots:
    void initTestCase() {
        // Started once for all tests; each init only rebuilds the controller on top of it.
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_rig.stopBackend(); }

    void init() {
        m_rig.makeController();
        showView();
        // Every test starts from a running session in AUTO mode unless it rebuilds the idle view.
        QVERIFY(m_rig.startSession());
    }
    // Only the view goes here; the next init's makeController replaces the controller.
    void cleanup() { m_view.reset(); }

    // While the service reports no language model, one line above the interview says so.
    void modelMissingBannerFollowsTheService() {
        zaz::test::ScriptedHttpServer service;
        QVERIFY(service.listen());
        // Two replies are queued for the same path: the first health check is expected to get the
        // reply without a model and the second the one with a model, so the banner appears and
        // then goes.
        service.script(
            QStringLiteral("/health"),
            zaz::test::ScriptedReply::json(200, R"({"status":"healthy","model":{"status":"none"}})"));
        service.script(QStringLiteral("/health"),
                       zaz::test::ScriptedReply::json(
                           200, R"({"status":"healthy","model":{"status":"ok","name":"m"}})"));
        // The client and the connection live on this stack frame.
        BackendAPIClient client(service.baseUrl());
        BackendConnection connection(&client, {service.baseUrl(), BackendConnection::Source::BuiltIn},
                                     service.baseUrl());
        QVERIFY(!item(QStringLiteral("modelMissingBanner"))->isVisible());
        m_view->rootObject()->setProperty("connection", QVariant::fromValue(&connection));
        QVERIFY(!item(QStringLiteral("modelMissingBanner"))->isVisible()); // not asked yet
        connection.checkHealth();
        QTRY_VERIFY(item(QStringLiteral("modelMissingBanner"))->isVisible());
        QCOMPARE(item(QStringLiteral("modelMissingText"))->property("text").toString(),
                 QStringLiteral("Answers need a language model: see README, “A language model”"));
        connection.checkHealth();
        QTRY_VERIFY(!item(QStringLiteral("modelMissingBanner"))->isVisible());
        // Cleared so the view no longer refers to the connection destroyed when this test returns.
        m_view->rootObject()->setProperty("connection", QVariant());
    }

    void idleViewOffersTheStart() {
        // The view goes before the controller it points at is replaced; no session is started, so
        // the idle view shows.
        m_view.reset();
        m_rig.makeController();
        showView();
        QCOMPARE(item(QStringLiteral("startButton"))->property("text").toString(),
                 QStringLiteral("Start Copilot"));
        QVERIFY(!item(QStringLiteral("statusLine"))); // the live view is made when a session starts
        QVERIFY(click(QStringLiteral("startButton")));
        // The click is handled asynchronously, so the active state and the new button text are
        // waited for.
        QTRY_VERIFY(m_rig.controller().isInterviewActive());
        QTRY_COMPARE(item(QStringLiteral("startButton"))->property("text").toString(),
                     QStringLiteral("Stop Copilot"));
        QTRY_VERIFY(item(QStringLiteral("statusLine")) && item(QStringLiteral("statusLine"))->isVisible());
        QCOMPARE(item(QStringLiteral("statusLine"))->property("text").toString(),
                 QStringLiteral("AUTO MODE - Listening"));
        QVERIFY(item(QStringLiteral("startSpeaking"))->isVisible());
    }

    void sourcePickersWhileIdle() {
        m_view.reset();
        m_rig.makeController();
        showView();
        AudioSourceInventory inventory = speakersAndHeadset();
        // One playing application, "Meeting", is offered next to the speakers and headset of the
        // shared inventory.
        inventory.streams = {{7, 2, QStringLiteral("Meeting"), QStringLiteral("meeting"), QString(), false}};
        m_rig.controller().audioSources()->setInventory(inventory);

        // The main view's picker.
        QCOMPARE(item(QStringLiteral("audioSourceLabel"))->property("text").toString(),
                 QStringLiteral("Default output (follows changes)"));
        QVERIFY(click(QStringLiteral("audioSourcePicker")));
        QVERIFY(clickShown(QStringLiteral("audioSourceItem"), QStringLiteral("Meeting")));
        QTRY_COMPARE(item(QStringLiteral("audioSourceLabel"))->property("text").toString(),
                     QStringLiteral("Meeting"));
        // The pick is saved: loading the stored choice gives the application source for that
        // stream.
        QCOMPARE(
            AudioSourceChoice::load(),
            AudioSourceChoice::application(QStringLiteral("Meeting"), QStringLiteral("meeting"), QString()));
        // Picking the current source again keeps its mark.
        QVERIFY(click(QStringLiteral("audioSourcePicker")));
        QVERIFY(clickShown(QStringLiteral("audioSourceItem"), QStringLiteral("Meeting")));
        // Choosing the same entry closes the menu; reopening it shows Meeting still checked and
        // the headset unchecked.
        QTRY_VERIFY(
            !findShown(m_view->contentItem(), QStringLiteral("audioSourceItem"), QStringLiteral("Meeting")));
        QVERIFY(click(QStringLiteral("audioSourcePicker")));
        QTRY_VERIFY(
            findShown(m_view->contentItem(), QStringLiteral("audioSourceItem"), QStringLiteral("Meeting")));
        QVERIFY(findShown(m_view->contentItem(), QStringLiteral("audioSourceItem"), QStringLiteral("Meeting"))
                    ->property("checked")
                    .toBool());
        QVERIFY(!findShown(m_view->contentItem(), QStringLiteral("audioSourceItem"),
                           QStringLiteral("USB Headset"))
                     ->property("checked")
                     .toBool());
        // Escape closes the menu without changing the choice.
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(
            !findShown(m_view->contentItem(), QStringLiteral("audioSourceItem"), QStringLiteral("Meeting")));

        // The settings offer the same choice.
        QVERIFY(click(QStringLiteral("settingsButton")));
        // The settings button shows the current choice followed by a down arrow; picking the
        // headset there saves it too.
        QVERIFY(clickShown(QStringLiteral("audioSourceButton"), QStringLiteral("Meeting  ▾")));
        QVERIFY(clickShown(QStringLiteral("audioSourceItem"), QStringLiteral("USB Headset")));
        QTRY_COMPARE(AudioSourceChoice::load().name, QStringLiteral("headset"));
        QVERIFY(findShown(m_view->contentItem(), QStringLiteral("audioSourceButton"),
                          QStringLiteral("USB Headset  ▾")));
        // Closing the settings, the main picker shows the choice made there.
        QVERIFY(click(QStringLiteral("settingsButton")));
        QCOMPARE(item(QStringLiteral("audioSourceLabel"))->property("text").toString(),
                 QStringLiteral("USB Headset"));

        // Not while a session runs.
        QVERIFY(m_rig.startSession());
        // Once a session runs the picker is hidden.
        QTRY_VERIFY(!item(QStringLiteral("audioSourcePicker"))->isVisible());
    }

    void startButtonReadsStartingUntilTheCaptureIsUp() {
        m_view.reset();
        m_rig.makeController();
        showView();
        // Capture start is held, so the view stays in its starting state until it is released
        // below.
        m_rig.audioSource().holdStarts();
        QVERIFY(click(QStringLiteral("startButton")));
        QQuickItem* start = item(QStringLiteral("startButton"));
        QTRY_COMPARE(start->property("text").toString(), QStringLiteral("Starting..."));
        QVERIFY(!start->isEnabled());
        QCOMPARE(item(QStringLiteral("statusLine"))->property("text").toString(),
                 QStringLiteral("Starting stream..."));
        m_rig.audioSource().releaseStarts();
        QTRY_COMPARE(start->property("text").toString(), QStringLiteral("Stop Copilot"));
        QVERIFY(start->isEnabled());
        QCOMPARE(item(QStringLiteral("statusLine"))->property("text").toString(),
                 QStringLiteral("AUTO MODE - Listening"));
    }

    void captureProblemIsShownAndRetriedInPlace() {
        m_view.reset();
        m_rig.makeController();
        showView();
        // The next capture start fails with this reason; the status line must show it after the
        // fixed text, in amber.
        m_rig.audioSource().setUnavailable(QStringLiteral("Connection refused"));
        QVERIFY(click(QStringLiteral("startButton")));
        QQuickItem* status = item(QStringLiteral("statusLine"));
        QTRY_COMPARE(status->property("text").toString(),
                     QStringLiteral("❌ Sound server not reachable: Connection refused"));
        QCOMPARE(status->property("color").value<QColor>(), QColor(QStringLiteral("#fbbf24")));
        QTRY_VERIFY(item(QStringLiteral("audioRetryBar"))->isVisible());
        QQuickItem* retry = item(QStringLiteral("retryAudioButton"));
        QCOMPARE(retry->property("text").toString(), QStringLiteral("Retry audio"));
        QVERIFY(retry->property("tip").toString().contains(QStringLiteral("sound server")));

        // Clearing the reason lets the next start succeed; the retry must emit audioRetried once
        // and return to listening.
        m_rig.audioSource().setUnavailable(QString());
        QSignalSpy retried(&m_rig.controller(), &InterviewController::audioRetried);
        QVERIFY(click(QStringLiteral("retryAudioButton")));
        QTRY_COMPARE(retried.count(), 1);
        QTRY_COMPARE(status->property("text").toString(), QStringLiteral("AUTO MODE - Listening"));
        QTRY_VERIFY(!item(QStringLiteral("audioRetryBar"))->isVisible());
        QVERIFY(m_view->isVisible()); // the panel stays
    }

    void lostAudioIsShownNearWhatWasHeard_data() {
        QTest::addColumn<bool>("coding");
        QTest::newRow("AUTO") << false;
        QTest::newRow("CODING") << true;
    }

    void lostAudioIsShownNearWhatWasHeard() {
        QFETCH(bool, coding);
        // A manual clock, so the transcriber's retry delay and the notice's display time pass only
        // when the test advances it.
        ManualClock clock;
        m_view.reset();
        m_rig.makeController(&clock);
        showView();
        QVERIFY(m_rig.startSession());
        if (coding)
            QVERIFY(click(QStringLiteral("codingButton")));
        QQuickItem* notice = item(QStringLiteral("audioLostNotice"));
        QVERIFY(!notice->isVisible());
        // Model requests now fail with 503, the transcription of the speech below included.
        m_rig.model().setErrorReply(503, R"({"error": {"message": "speech engine down"}})");
        // Half a second of a 440 Hz tone at half amplitude counts as speech; forceFinalize sends
        // it for transcription without waiting for silence.
        m_rig.speak();
        m_rig.transcriber().forceFinalize();
        // A 5xx is tried once more a second later; the notice follows the second failure.
        QTRY_VERIFY(clock.sleepers() > 0);
        // sleepers() above shows the retry is waiting on the clock; advancing by exactly the retry
        // delay releases it, and it fails again.
        clock.advance(WhisperTranscriber::kRetryDelay);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->property("text").toString(), QStringLiteral("⚠️ Audio lost - please repeat"));
        // The notice hides on its own once kErrorNoticeDuration of clock time has passed.
        clock.advance(WhisperTranscriber::kErrorNoticeDuration);
        QTRY_VERIFY(!notice->isVisible());
    }

    void screenShareNoticeIsDismissedForGood() {
        m_view.reset();
        m_rig.makeController();
        // Set before the view is made and the session starts, so the notice shows from the start.
        m_rig.controller().setPanelsShowInScreenShares(true);
        showView();
        QVERIFY(m_rig.startSession());
        QTRY_VERIFY(item(QStringLiteral("screenShareNotice"))->isVisible());
        QVERIFY(click(QStringLiteral("dismissScreenShareNotice")));
        QTRY_VERIFY(!item(QStringLiteral("screenShareNotice"))->isVisible());
        // The dismissal is kept in the profile, not only in the view.
        QVERIFY(m_rig.controller().profileManager()->screenShareNoticeDismissed());
    }

    void codingLabelFollowsTheBuffer_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("label");
        // The count is the number of non-blank lines in the buffer: a line of spaces between two
        // lines still gives 2.
        QTest::newRow("empty") << QStringList() << QStringLiteral("🚀 SEND TO AI");
        QTest::newRow("one line") << QStringList{QStringLiteral("Reverse a string")}
                                  << QStringLiteral("🚀 SEND (1)");
        QTest::newRow("two lines") << QStringList{QStringLiteral("Reverse a string"),
                                                  QStringLiteral("In Python")}
                                   << QStringLiteral("🚀 SEND (2)");
        QTest::newRow("blank line between")
            << QStringList{QStringLiteral("First"), QStringLiteral("   "), QStringLiteral("Second")}
            << QStringLiteral("🚀 SEND (2)");
    }

    void codingLabelFollowsTheBuffer() {
        QFETCH(QStringList, lines);
        QFETCH(QString, label);
        // Outside CODING the button names the mode; in CODING it becomes the send button with the
        // line count.
        QCOMPARE(codingLabel(), QStringLiteral("CODING"));
        QVERIFY(click(QStringLiteral("codingButton")));
        QCOMPARE(m_rig.controller().modes()->activeModeName(), QStringLiteral("CODING"));
        QVERIFY(item(QStringLiteral("codingComposer"))->isVisible());

        QVERIFY(click(QStringLiteral("codingBufferEditor")));
        QTRY_VERIFY(m_rig.controller().modes()->isEditingBuffer());
        // Return between lines, so the buffer is the lines joined by newlines, blank ones
        // included.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(m_view.get(), Qt::Key_Return);
            typeText(lines.at(i));
        }
        QCOMPARE(m_rig.controller().modes()->codingBuffer(), lines.join(QLatin1Char('\n')));
        QCOMPARE(codingLabel(), label);
        QCOMPARE(item(QStringLiteral("statusLine"))->property("text").toString(),
                 m_rig.controller().labels()->statusText());

        // Leaving the editor ends the editing state the controller routes transcriptions by.
        QVERIFY(click(QStringLiteral("statusLine")));
        // Focus is also taken off the editor directly, so the editing state ends whether or not
        // the status line takes focus.
        item(QStringLiteral("codingBufferEditor"))->setFocus(false);
        QTRY_VERIFY(!m_rig.controller().modes()->isEditingBuffer());
    }

    void textHeardWhileEditingWaitsForMerge() {
        QVERIFY(click(QStringLiteral("codingButton")));
        QVERIFY(click(QStringLiteral("codingBufferEditor")));
        typeText(QStringLiteral("Typed"));
        // Text heard while the buffer is being edited is held for a merge instead of going into
        // the buffer.
        m_rig.hear(QStringLiteral("Heard meanwhile"));
        QTRY_VERIFY(item(QStringLiteral("mergeNowButton"))->isVisible());
        QVERIFY(click(QStringLiteral("mergeNowButton")));
        // The held text is appended right after the typed text with no separator and ends with a
        // newline: "Typed" then "Heard meanwhile" then a line break.
        QCOMPARE(m_rig.controller().modes()->codingBuffer(), QStringLiteral("TypedHeard meanwhile\n"));
        QTRY_VERIFY(!item(QStringLiteral("incomingSection"))->isVisible());
        QCOMPARE(item(QStringLiteral("codingBufferEditor"))->property("text").toString(),
                 m_rig.controller().modes()->codingBuffer());
    }

    void screenshotThumbnailRemoves() {
        QVERIFY(click(QStringLiteral("codingButton")));
        // Two screenshots, one landscape and one portrait; the button counts them and uses the
        // singular for one.
        m_rig.controller().modes()->attachScreenshot(zaz::test::screenshot(320, 200));
        m_rig.controller().modes()->attachScreenshot(zaz::test::screenshot(200, 320));
        QTRY_VERIFY(item(QStringLiteral("screenshotSection"))->isVisible());
        QCOMPARE(item(QStringLiteral("screenshotButton"))->property("text").toString(),
                 QStringLiteral("2 Screenshots"));
        QVERIFY(click(QStringLiteral("removeScreenshotButton")));
        // One click removes one screenshot only.
        QCOMPARE(m_rig.controller().modes()->attachedScreenshotCount(), 1);
        QTRY_COMPARE(item(QStringLiteral("screenshotButton"))->property("text").toString(),
                     QStringLiteral("1 Screenshot"));
    }

    void confirmingDeleteRemovesTheLastEntry() {
        m_rig.script().queueAnswer(QStringLiteral("A mutex guards shared state."));
        m_rig.hear(QStringLiteral("What is a mutex?"));
        QCOMPARE(m_rig.entries().size(), 1);
        // The button belongs to the newest answer row, which appears after the answer has landed.
        QTRY_VERIFY(item(QStringLiteral("deleteLastButton")) &&
                    item(QStringLiteral("deleteLastButton"))->isVisible());

        // Cancel keeps it, Delete removes it.
        QVERIFY(click(QStringLiteral("deleteLastButton")));
        QVERIFY(m_rig.controller().editor()->showDeleteConfirmation());
        QQuickItem* dialog = item(QStringLiteral("deleteQuestionDialog"));
        QVERIFY(dialog->isVisible());
        // The dialog's buttons are clicked at their centres in scene coordinates once layout has
        // polished.
        QVERIFY(QQuickTest::qWaitForPolish(m_view.get()));
        QQuickItem* cancel = zaz::test::findItem(dialog, QStringLiteral("dialogCancel"));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
                          cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
        QTRY_VERIFY(!dialog->isVisible());
        // Cancel leaves the entry in place.
        QCOMPARE(m_rig.entries().size(), 1);

        QVERIFY(click(QStringLiteral("deleteLastButton")));
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(QQuickTest::qWaitForPolish(m_view.get()));
        QQuickItem* confirm = zaz::test::findItem(dialog, QStringLiteral("dialogConfirm"));
        QTest::mouseClick(
            m_view.get(), Qt::LeftButton, {},
            confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(m_rig.entries().size(), 0);
        // With no entries left the view goes back to its empty prompt.
        QTRY_VERIFY(item(QStringLiteral("startSpeaking"))->isVisible());
    }

    // Only the newest answer has the edit and delete controls; any answer's copy action appears
    // when the pointer is over its row and copies that answer.
    void answeredRowsCopyOnHover() {
        m_rig.script().queueAnswer(QStringLiteral("A mutex guards shared state."));
        m_rig.hear(QStringLiteral("What is a mutex?"));
        m_rig.script().queueAnswer(QStringLiteral("A semaphore counts permits."));
        m_rig.hear(QStringLiteral("And a semaphore?"));
        QTRY_VERIFY(item(QStringLiteral("historyRow")) && item(QStringLiteral("latestAnswer")));
        QQuickItem* older = item(QStringLiteral("historyRow"));
        QQuickItem* newest = item(QStringLiteral("latestAnswer"));
        QCOMPARE(countItems(older, QStringLiteral("editLastButton")) +
                     countItems(older, QStringLiteral("deleteLastButton")),
                 0);
        QCOMPARE(countItems(newest, QStringLiteral("editLastButton")), 1);
        QCOMPARE(countItems(newest, QStringLiteral("deleteLastButton")), 1);
        QVERIFY(!zaz::test::findItem(older, QStringLiteral("historyCopyButton")));

        QVERIFY(QQuickTest::qWaitForPolish(m_view.get()));
        // A point 12 px below the top of the older row; two moves, the second onto that point,
        // give the view a move already inside the row.
        const QPoint over = older->mapToScene(QPointF(older->width() / 2, 12)).toPoint();
        QTest::mouseMove(m_view.get(), over + QPoint(0, 4));
        QTest::mouseMove(m_view.get(), over);

        QTRY_VERIFY(zaz::test::findItem(older, QStringLiteral("historyCopyButton")) &&
                    zaz::test::findItem(older, QStringLiteral("historyCopyButton"))->isVisible());
        // Only the hovered row shows its copy action; the newest answer has none while the pointer
        // is elsewhere.
        QVERIFY(!zaz::test::findItem(newest, QStringLiteral("historyCopyButton")));
        QVERIFY(clickIn(older, QStringLiteral("historyCopyButton")));
        // The clipboard gets the older answer's text, not the newest one.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A mutex guards shared state."));
    }

    // Tab and Shift+Tab go round the open dialog's buttons and never reach the view behind it;
    // Escape answers Cancel.
    void dialogKeepsTheKeyboardInside() {
        QVERIFY(click(QStringLiteral("codingButton")));
        // In CODING mode heard text goes into the buffer, so there is a line to clear.
        m_rig.hear(QStringLiteral("Sort a list"));
        QTRY_COMPARE(codingLabel(), QStringLiteral("🚀 SEND (1)"));
        QVERIFY(click(QStringLiteral("clearBufferButton")));
        QQuickItem* dialog = item(QStringLiteral("clearBufferDialog"));
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(QQuickTest::qWaitForPolish(m_view.get()));
        // Reports "outside" when nothing has focus or the focused item is not inside the dialog,
        // so any leak shows up in the lists below.
        const auto focusedName = [this, dialog]() -> QString {
            QQuickItem* focused = m_view->activeFocusItem();
            return focused && dialog->isAncestorOf(focused) ? focused->objectName()
                                                            : QStringLiteral("outside");
        };
        QStringList forward;
        // Four Tabs wrap twice between the two buttons; three Shift+Tabs check the wrap the other
        // way.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            forward << focusedName();
        }
        QCOMPARE(forward, (QStringList{"dialogCancel", "dialogConfirm", "dialogCancel", "dialogConfirm"}));
        QStringList back;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            back << focusedName();
        }
        QCOMPARE(back, (QStringList{"dialogCancel", "dialogConfirm", "dialogCancel"}));

        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isVisible());
        // Escape closed the dialog as Cancel would: the buffer still has its one line.
        QCOMPARE(codingLabel(), QStringLiteral("🚀 SEND (1)"));
    }

    void confirmingClearBufferEmptiesIt() {
        QVERIFY(click(QStringLiteral("codingButton")));
        m_rig.hear(QStringLiteral("Sort a list"));
        m_rig.controller().modes()->attachScreenshot(zaz::test::screenshot(64, 64));
        QTRY_COMPARE(codingLabel(), QStringLiteral("🚀 SEND (1)"));
        QVERIFY(click(QStringLiteral("clearBufferButton")));
        QQuickItem* dialog = item(QStringLiteral("clearBufferDialog"));
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(QQuickTest::qWaitForPolish(m_view.get()));
        QQuickItem* confirm = zaz::test::findItem(dialog, QStringLiteral("dialogConfirm"));
        QTest::mouseClick(
            m_view.get(), Qt::LeftButton, {},
            confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        QTRY_VERIFY(!dialog->isVisible());
        // Confirming empties both the text buffer and the attached screenshots.
        QVERIFY(m_rig.controller().modes()->codingBuffer().isEmpty());
        QCOMPARE(m_rig.controller().modes()->attachedScreenshotCount(), 0);
        QCOMPARE(codingLabel(), QStringLiteral("🚀 SEND TO AI"));
    }

    void codingGuideCanBeSwitchedOff() {
        // The rig switches the guide off for each controller; switching it back on makes it open
        // when CODING is entered.
        m_rig.controller().profileManager()->setNeverShowCodingGuide(false);
        QVERIFY(click(QStringLiteral("codingButton")));
        QQuickItem* guide = item(QStringLiteral("codingGuide"));
        QTRY_VERIFY(guide->isVisible());
        // Both controls are looked up inside the guide, since dialogs share their buttons' names.
        QVERIFY(clickIn(guide, QStringLiteral("neverShowAgain")));
        QVERIFY(clickIn(guide, QStringLiteral("guideAccept")));
        QTRY_VERIFY(!guide->isVisible());
        QVERIFY(m_rig.controller().profileManager()->neverShowCodingGuide());
    }

    void resumeDialogOffersEveryReadableFormat() {
        const auto findDialog = [&] {
            return m_view->rootObject()->findChild<QObject*>(QStringLiteral("resumeFileDialog"));
        };
        QVERIFY(!findDialog()); // made when a resume is first picked
        QVERIFY(click(QStringLiteral("addContextHeader")));
        QVERIFY(click(QStringLiteral("uploadResumeButton")));
        QTRY_VERIFY(findDialog());
        QObject* dialog = findDialog();
        // The guard rejects the dialog on every way out of the test, a failed check included.
        const auto close = qScopeGuard([dialog] { QMetaObject::invokeMethod(dialog, "reject"); });
        QCOMPARE(dialog->property("title").toString(),
                 QStringLiteral("Select your resume (PDF, DOCX, or TXT)"));
        // The first filter must list every supported extension.
        const QString all = dialog->property("nameFilters").toStringList().value(0);
        for (const char* pattern : {"*.pdf", "*.txt", "*.rtf", "*.docx", "*.doc"})
            QVERIFY2(all.contains(QLatin1String(pattern)), pattern);
    }

    void discardingUnsavedContextRestoresTheEditor() {
        QVERIFY(click(QStringLiteral("addContextHeader")));
        QVERIFY(m_rig.controller().addContext()->isContextExpanded());
        QVERIFY(click(QStringLiteral("manualContextEditor")));
        typeText(QStringLiteral("Go and Kafka"));
        QTRY_VERIFY(item(QStringLiteral("unsavedMarker"))->isVisible());

        // Folding with unsaved text asks first; Discard goes back to the stored (empty) text.
        QVERIFY(click(QStringLiteral("addContextHeader")));
        QQuickItem* dialog = item(QStringLiteral("unsavedChangesDialog"));
        QTRY_VERIFY(dialog->isVisible());
        // In this dialog the second button is Discard; the editor goes back to the stored text,
        // which is empty in a fresh store.
        QVERIFY(clickIn(dialog, QStringLiteral("dialogSecond")));
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(m_rig.controller().addContext()->manualContext().isEmpty());
        QVERIFY(!item(QStringLiteral("unsavedMarker"))->isVisible());
    }

    // A long interview: the view follows the newest answer, keeps only the rows near the screen
    // as items, and brings the newest back with "Latest" after the user scrolled up.
    void longInterviewFollowsTheLatestAnswer() {
        constexpr int kAnswers = 30;
        // Each answer is about 500 characters, so it wraps over several lines in the 450 px
        // window.
        const QString answer =
            QStringLiteral("An answer long enough to wrap over several lines of the panel. ").repeated(8);
        for (int i = 1; i <= kAnswers; ++i) {
            m_rig.script().queueAnswer(answer + QString::number(i));
            m_rig.hear(QStringLiteral("Question number %1?").arg(i));
        }
        QCOMPARE(m_rig.entries().size(), kAnswers);
        QQuickItem* list = item(QStringLiteral("conversationFlickable"));
        QVERIFY(list);
        QTRY_VERIFY(item(QStringLiteral("latestAnswer")) &&
                    showsIn(item(QStringLiteral("latestAnswer")), list));
        // While the newest answer is in view the Latest button stays hidden.
        QVERIFY(!item(QStringLiteral("latestButton"))->isVisible());
        // History rows plus the one latest-answer item; fewer than 15 items for 30 answers shows
        // that rows far from the screen are not kept as items.
        const int rows = countItems(list, QStringLiteral("historyRow")) + 1;
        QVERIFY2(rows < kAnswers / 2, qPrintable(QStringLiteral("%1 rows exist as items").arg(rows)));

        // Dragged down a few screens, as a person reads back, "Latest" returns to the newest answer.
        const QPoint top = list->mapToScene(QPointF(list->width() / 2, 20)).toPoint();
        for (int drag = 0; drag < 4; ++drag) {
            QTest::mousePress(m_view.get(), Qt::LeftButton, {}, top);
            for (int step = 1; step <= 12; ++step)
                QTest::mouseMove(m_view.get(), top + QPoint(0, step * 20), 10);
            QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, top + QPoint(0, 240), 10);
            QTRY_VERIFY(!list->property("moving").toBool());
        }
        QTRY_VERIFY(item(QStringLiteral("latestButton"))->isVisible() && !list->property("moving").toBool());
        // After scrolling the newest answer may have no item at all, or one that is off screen.
        QVERIFY(!item(QStringLiteral("latestAnswer")) ||
                !showsIn(item(QStringLiteral("latestAnswer")), list));
        QVERIFY(click(QStringLiteral("latestButton")));
        QTRY_VERIFY(item(QStringLiteral("latestAnswer")) &&
                    showsIn(item(QStringLiteral("latestAnswer")), list));
        QTRY_VERIFY(!item(QStringLiteral("latestButton"))->isVisible());
    }

    void streamingRowStopsTheAnswer() {
        // A stalled answer keeps streaming, so processTranscription is not awaited: hear would not
        // return before the stop.
        m_rig.script().queueAnswer(InterviewModel::stalled(QStringLiteral("Use `git bisect`")));
        m_rig.controller().processTranscription(QStringLiteral("How do you find a regression?"));
        QTRY_VERIFY(item(QStringLiteral("stopButton")) && item(QStringLiteral("stopButton"))->isVisible());
        QVERIFY(item(QStringLiteral("streamingRow"))->isVisible());
        // The stop button is clicked only after some answer text has arrived.
        QTRY_VERIFY(!m_rig.controller().liveAnswer().isEmpty());
        QVERIFY(click(QStringLiteral("stopButton")));
        // Stopping clears the streaming question at once, and the stopped answer is not kept as an
        // entry.
        QVERIFY(m_rig.controller().streamingQuestion().isEmpty());
        QTRY_VERIFY(!item(QStringLiteral("streamingRow"))->isVisible());
        QCOMPARE(m_rig.entries().size(), 0);
    }

    // The edit row exists only while a question is being corrected.
    void editingAQuestionAsksAgain() {
        QVERIFY(!item(QStringLiteral("editRow")));
        m_rig.script().queueAnswer(InterviewModel::stalled(QStringLiteral("Use `git bisect`")));
        // "regresion" is missing an s; the edit below corrects it.
        m_rig.controller().processTranscription(QStringLiteral("How do you find a regresion?"));
        QTRY_VERIFY(item(QStringLiteral("editStreamingButton")) &&
                    item(QStringLiteral("editStreamingButton"))->isVisible());
        QVERIFY(click(QStringLiteral("editStreamingButton")));
        QTRY_VERIFY(item(QStringLiteral("editRow")) && item(QStringLiteral("editRow"))->isVisible());
        QVERIFY(!item(QStringLiteral("streamingRow"))->isVisible());
        QCOMPARE(item(QStringLiteral("editField"))->property("text").toString(),
                 QStringLiteral("How do you find a regresion?"));

        QVERIFY(click(QStringLiteral("editField")));
        // End and four Backspaces remove "ion?", leaving "regres"; typing "sion?" then gives
        // "regression?".
        QTest::keyClick(m_view.get(), Qt::Key_End);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        typeText(QStringLiteral("sion?"));
        m_rig.script().queueAnswer(QStringLiteral("Bisect the history."));
        // Regenerating asks again with the corrected question; the one new entry holds it, and the
        // edit row is removed again.
        QVERIFY(click(QStringLiteral("regenerateButton")));
        QTRY_COMPARE(m_rig.entries().size(), 1);
        QCOMPARE(m_rig.entries().first().question, QStringLiteral("How do you find a regression?"));
        QTRY_VERIFY(!item(QStringLiteral("editRow")));
    }
};

ZAZ_TEST_GUI_MAIN(TestContentView)
#include "TestContentView.moc"
