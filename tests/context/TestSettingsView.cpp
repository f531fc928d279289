/*
 * Exercises the settings screen as a live Qt Quick item: each test gets a fresh backend client,
 * auth manager, profile manager, QML engine and window from init(), and show() instantiates
 * SettingsView with those objects as initial properties. Helpers find visible items by objectName,
 * scroll them into view and click or type into them through the window. Assertions then check the
 * managers' state, what landed in QSettings, and what the screen shows. cleanup() tears everything
 * down in an order where the view dies before the objects it references.
 */
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/BackendConnection.h"
#include "context/ProfileManager.h"
#include "context/SettingsFormModel.h"
#include "context/ShortcutSettings.h"
#include "tests/context/ResumeFixtures.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// Links the statically built backend and context QML modules into the test binary so the engine
// can resolve the imports in show() without loading plugins from disk.
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)

namespace {

// A missing key gives an empty byte array, which fromJson cannot parse; object() then returns an
// empty object, so contains() checks on it are false rather than failing.
QJsonObject storedProfile() {
    return QJsonDocument::fromJson(QSettings().value(ProfileManager::kStorageKey).toByteArray()).object();
}

} // namespace

// Each private slot is a separate test; init() and cleanup() run around every one of them, so no
// test sees another's objects or settings.
class TestSettingsView : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendAPIClient> m_client;
    // Built on m_client, so it must be destroyed before the client.
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<ProfileManager> m_profile;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by m_window through setParent in show(); kept as a plain pointer and nulled before the
    // window is destroyed.
    QQuickItem* m_view = nullptr;

    // `shortcuts` null: the settings of a program without global shortcuts.
    bool show(ShortcutSettings* shortcuts = nullptr) {
        // The inline QML is compiled against this engine; the URL only names the source for error
        // messages and relative resolution.
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport ZazizeRU.Context\nSettingsView { width: 450; height: 650 }",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // Catches syntax and import failures, for example a QML module that did not get linked in.
        if (component.isError()) {
            qWarning() << component.errors();
            return false;
        }
        // Initial properties are assigned before the component completes, so the view never runs
        // without its managers; the profile and auth managers are passed as QObject* while
        // shortcuts keeps its own type and may be null.
        m_view = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"profileManager", QVariant::fromValue(static_cast<QObject*>(m_profile.get()))},
             {"shortcuts", QVariant::fromValue(shortcuts)},
             {"authManager", QVariant::fromValue(static_cast<QObject*>(m_auth.get()))}}));
        // Creation fails, or yields something that is not a QQuickItem, when required properties
        // are missing or of the wrong type.
        if (!m_view)
            return false;
        // The object parent makes the window delete the view; the visual parent is what makes it
        // render and receive input.
        m_view->setParent(m_window.get());
        m_view->setParentItem(m_window->contentItem());
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // Returns null if the view's form property does not hold a SettingsFormModel.
    SettingsFormModel* form() const { return qvariant_cast<SettingsFormModel*>(m_view->property("form")); }

    // Depth-first, in child order: an invisible item is skipped along with its whole subtree, so
    // items inside hidden sections never match. The root itself is not checked, only its
    // descendants.
    QList<QQuickItem*> visibleItems(const QString& objectName, QQuickItem* root = nullptr) const {
        QList<QQuickItem*> found;
        for (QQuickItem* item : (root ? root : m_window->contentItem())->childItems()) {
            if (!item->isVisible())
                continue;
            if (item->objectName() == objectName)
                found.append(item);
            found.append(visibleItems(objectName, item));
        }
        return found;
    }

    // The first match in depth-first order, or null when nothing visible has that name.
    QQuickItem* visibleItem(const QString& objectName) const {
        const QList<QQuickItem*> items = visibleItems(objectName);
        return items.isEmpty() ? nullptr : items.first();
    }

    QString textOf(const QString& objectName) const {
        QQuickItem* item = visibleItem(objectName);
        // A readable placeholder makes a failed QCOMPARE show that the item was missing instead of
        // dereferencing null.
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }

    // Scrolls the item into view first: the settings screen is taller than the panel.
    void click(QQuickItem* item, QPointF at = QPointF(-1, -1)) {
        // QVERIFY in a void helper only returns from the helper; the failure is still recorded for
        // the running test.
        QVERIFY(item);
        // Scrolling is only attempted for items inside the scroller; anything else is clicked
        // where it stands.
        if (QQuickItem* scroller = visibleItem("settingsScroller");
            scroller && scroller->isAncestorOf(item)) {
            const QPointF inScroller = item->mapToItem(scroller, QPointF(0, 0));
            // When the item reaches past either edge, contentY moves so its top lands 40 px below
            // the scroller's top, clamped at 0. Example: contentY 100 and item top at 700 in a 650
            // px scroller gives 100 + 700 − 40 = 760. The short wait lets the new position take
            // effect before the click.
            if (inScroller.y() < 0 || inScroller.y() + item->height() > scroller->height()) {
                const qreal contentY = scroller->property("contentY").toReal();
                scroller->setProperty("contentY", qMax<qreal>(0, contentY + inScroller.y() - 40));
                QTest::qWait(20);
            }
        }
        // A negative x selects the default, the item's centre; callers pass an explicit point to
        // hit a corner instead.
        if (at.x() < 0)
            at = QPointF(item->width() / 2, item->height() / 2);
        // The point is mapped to scene coordinates after any scrolling, so the click uses the
        // item's current position.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    }

    void typeText(const QString& text) {
        // toLatin1 turns characters outside Latin-1 into 0, so this only suits the plain ASCII
        // strings these tests type.
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }

private slots:
    void init() {
        // Clears the stored profile and server address left by earlier tests, so every test starts
        // from defaults such as Python as the preferred language.
        QSettings().clear();
        m_client = std::make_unique<BackendAPIClient>(QStringLiteral("http://127.0.0.1:9"));
        m_auth = std::make_unique<AuthManager>(m_client.get());
        m_profile = std::make_unique<ProfileManager>();
        m_engine = std::make_unique<QQmlEngine>();
        // Lets the engine find QML modules embedded under this resource prefix.
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        // Same size as the SettingsView declared in show(), so the whole panel is inside the
        // window.
        m_window->resize(450, 650);
    }

    void cleanup() {
        // The window owns the view, so the pointer is dropped first; the window goes next,
        // destroying the view while the managers it uses still exist, and the client goes last
        // because the auth manager was built on it.
        m_view = nullptr;
        m_window.reset();
        m_engine.reset();
        m_profile.reset();
        m_auth.reset();
        m_client.reset();
    }

    // The server's section appears where the program gives the page its connection; a change
    // there is the same as under the login form.
    void serverSectionChangesTheAddress() {
        // Without a connection the server section stays hidden.
        QVERIFY(show());
        QVERIFY(!visibleItem("serverAddressField"));
        // Lives on this test's stack, which is why the property is cleared at the end before the
        // view could outlive it.
        BackendConnection connection(
            m_client.get(), {QStringLiteral("http://127.0.0.1:9"), BackendConnection::Source::BuiltIn},
            QStringLiteral("http://127.0.0.1:9"));
        m_view->setProperty("connection", QVariant::fromValue(&connection));
        QTRY_VERIFY(visibleItem("serverAddressField"));
        QCOMPARE(textOf("serverAddress"), QStringLiteral("http://127.0.0.1:9"));
        click(visibleItem("serverChangeLink"));
        QTRY_VERIFY(visibleItem("serverField"));
        // The trailing slash is set directly on the field; the shown and stored addresses are
        // expected without it.
        visibleItem("serverField")->setProperty("text", QStringLiteral("https://localhost:1/"));
        click(visibleItem("serverUseLink"));
        QTRY_COMPARE(textOf("serverAddress"), QStringLiteral("https://localhost:1"));
        QCOMPARE(QSettings().value(BackendConnection::kSettingKey).toString(),
                 QStringLiteral("https://localhost:1"));
        m_view->setProperty("connection", QVariant());
    }

    void accountRowsShowADashWhenLoggedOut() {
        QVERIFY(show());
        QCOMPARE(textOf("emailValue"), QStringLiteral("—"));
        QCOMPARE(textOf("usernameValue"), QStringLiteral("—"));
    }

    void accountRowsFollowTheSignedInUser() {
        // A local server answers the login; the auth manager is reset before the client it was
        // built on is replaced.
        zaz::test::ScriptedHttpServer server;
        QVERIFY(server.listen());
        m_auth.reset();
        m_client = std::make_unique<BackendAPIClient>(server.baseUrl());
        m_auth = std::make_unique<AuthManager>(m_client.get());
        // Waits out the auth manager's startup loading so the screen begins in a settled
        // logged-out state.
        QTRY_VERIFY(!m_auth->isLoading());
        QVERIFY(show());

        server.script("/auth/login",
                      zaz::test::ScriptedReply::json(200, R"({"access_token":"a","refresh_token":"r",)"
                                                          R"("email":"ann@example.com","username":"ann"})"));
        // Runs the login task to completion; the screen must then pick up the scripted email and
        // username, the latter shown with an @ prefix.
        QVERIFY(zaz::test::awaitTask(m_auth->login("ann@example.com", "pw")).ok());
        QTRY_COMPARE(textOf("emailValue"), QStringLiteral("ann@example.com"));
        QCOMPARE(textOf("usernameValue"), QStringLiteral("@ann"));

        click(visibleItem("logOutButton"));
        QTRY_COMPARE(textOf("emailValue"), QStringLiteral("—"));
        QCOMPARE(textOf("usernameValue"), QStringLiteral("—"));
        QVERIFY(!m_auth->isAuthenticated());
        // Torn down here, while the local server still exists, so neither the window, the auth
        // manager nor the client outlives it; cleanup() then finds nothing left to reset.
        m_view = nullptr;
        m_window.reset();
        m_auth.reset();
        m_client.reset();
    }

    void nameIsSavedOnEveryEditAndClearingStoresNoName() {
        QVERIFY(show());
        click(visibleItem("nameField"));
        // Capture starts after the field is focused, so only saves caused by typing are counted.
        zaz::test::LogCapture log;
        typeText("Nira");
        QCOMPARE(m_profile->property("name").toString(), QStringLiteral("Nira"));
        QCOMPARE(storedProfile().value("name").toString(), QStringLiteral("Nira"));
        // Four keystrokes give four saves, one per edit; the logged line carries the preferred
        // language, still the default.
        QCOMPARE(log.lines().count("💾 Profile saved: Python"), 4);

        // Deleting the whole name removes the key instead of storing an empty string, while the
        // other profile fields stay saved.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QVERIFY(!m_profile->profile().name.has_value());
        QVERIFY(!storedProfile().contains("name"));
        QVERIFY(storedProfile().contains("preferredLanguage"));
    }

    void languageMenuHasExactlyTheEightLanguages() {
        QVERIFY(show());
        click(visibleItem("languageButton"));
        // The menu is looked up as a child of the button, so it exists only if the button created
        // it.
        QObject* menu = visibleItem("languageButton")->findChild<QObject*>("languageMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QStringList entries;
        QStringList checked;
        QList<QQuickItem*> items;
        // Entries are read through itemAt in menu order, which is the order the comparison
        // expects.
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            QVERIFY(item);
            items.append(item);
            entries.append(item->property("text").toString());
            if (item->property("checked").toBool())
                checked.append(item->property("text").toString());
        }
        QCOMPARE(entries,
                 (QStringList{"Python", "JavaScript", "TypeScript", "Java", "C++", "Go", "Rust", "Swift"}));
        QCOMPARE(checked, QStringList{"Python"});

        // Index 4 is C++; waiting for it to be visible with a height makes sure the click lands on
        // a laid-out entry.
        QTRY_VERIFY(items.at(4)->isVisible() && items.at(4)->height() > 0);
        QTest::qWait(300); // let the menu finish opening
        click(items.at(4));
        QTRY_COMPARE(m_profile->property("preferredLanguage").toString(), QStringLiteral("C++"));
        QCOMPARE(storedProfile().value("preferredLanguage").toString(), QStringLiteral("C++"));
        // Only the first three characters are compared because the button's text may continue
        // after the language name.
        QTRY_COMPARE(textOf("languageButton").left(3), QStringLiteral("C++"));

        // Picking the current language again keeps its check mark.
        QTRY_VERIFY(!menu->property("opened").toBool());
        click(visibleItem("languageButton"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::qWait(300); // let the menu finish opening
        click(items.at(4));
        QTRY_VERIFY(!menu->property("opened").toBool());
        click(visibleItem("languageButton"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(items.at(4)->property("checked").toBool());
        QVERIFY(!items.at(0)->property("checked").toBool());
    }

    void pasteModeSavesTrimmedTextAndIgnoresBlanks() {
        QVERIFY(show());
        click(visibleItem("pasteInstead"));
        QTRY_VERIFY(visibleItem("pasteArea"));
        QVERIFY(!visibleItem("uploadResume"));

        click(visibleItem("pasteArea"));
        // Two Returns and three spaces leave a buffer of only whitespace, so saving must do
        // nothing: no profileChanged signal, still in paste mode, nothing stored.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        typeText("   ");
        QCOMPARE(form()->pasteBuffer(), QStringLiteral("\n\n   "));
        QSignalSpy changed(m_profile.get(), &ProfileManager::profileChanged);
        click(visibleItem("savePaste"));
        QCOMPARE(changed.size(), 0);
        QVERIFY(form()->showPasteMode());
        QVERIFY(!storedProfile().contains("resumeText"));

        click(visibleItem("pasteArea"));
        // Typed after the blank text, the buffer trims to "Senior engineer", 15 characters, which
        // is what the summary reports.
        typeText("Senior engineer  ");
        click(visibleItem("savePaste"));
        QTRY_VERIFY(visibleItem("savedResume"));
        QCOMPARE(m_profile->profile().resumeText, std::optional<QString>(QStringLiteral("Senior engineer")));
        QCOMPARE(textOf("resumeSummary"), QStringLiteral("15 characters extracted"));
        QVERIFY(!form()->showPasteMode());
        QVERIFY(form()->pasteBuffer().isEmpty());

        click(visibleItem("removeResume"));
        QTRY_VERIFY(visibleItem("uploadResume"));
        QVERIFY(!storedProfile().contains("resumeText"));
    }

    void cancelLeavesPasteModeEmpty() {
        QVERIFY(show());
        // Paste mode and the draft are set through the form model directly, so only the cancel
        // button is under test.
        form()->enterPasteMode();
        form()->setPasteBuffer("draft");
        QTRY_VERIFY(visibleItem("cancelPaste"));
        click(visibleItem("cancelPaste"));
        QTRY_VERIFY(visibleItem("pasteInstead"));
        QVERIFY(form()->pasteBuffer().isEmpty());
        QVERIFY(!m_profile->profile().resumeText);
    }

    void uploadOpensTheFileDialog() {
        QVERIFY(show());
        click(visibleItem("uploadResume"));
        QObject* dialog = m_view->findChild<QObject*>("resumeDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("title").toString(),
                 QStringLiteral("Select your default resume (PDF, DOCX, or TXT)"));
        QVERIFY(dialog->property("nameFilters").toStringList().first().contains("*.docx"));
        // Rejecting closes the dialog without a file, so no resume text may appear.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!m_profile->profile().resumeText);
    }

    void closingTheScreenEndsAnUpload() {
        QVERIFY(show());
        QTemporaryDir dir;
        const QString blank = dir.filePath("blank.pdf");
        // 120 000 blank pages: without the cancel, every one of them would be read.
        QVERIFY(fixtures::writeBytes(blank, fixtures::manyPagePdf(120'000, QByteArray())));
        m_profile->importDefaultResume(QUrl::fromLocalFile(blank));
        QVERIFY(m_profile->isExtractingResume());
        // Deleted directly instead of through the window, which still owns it, so the pointer is
        // nulled right after.
        delete m_view;
        m_view = nullptr;
        QVERIFY(!m_profile->isExtractingResume());
        QVERIFY(!m_profile->resumeError());
        QVERIFY(!m_profile->profile().resumeText);
    }

    void unreadableUploadShowsTheErrorTexts() {
        QTemporaryDir dir;
        // The extension alone decides the error: the message quotes the suffix "pages" regardless
        // of the file's contents.
        const QString path = dir.filePath("resume.pages");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a resume");
        file.close();
        QVERIFY(show());
        QVERIFY(!visibleItem("resumeErrorBox"));

        m_profile->importDefaultResume(QUrl::fromLocalFile(path));
        QTRY_VERIFY(visibleItem("resumeErrorBox"));
        QCOMPARE(textOf("resumeErrorText"), QStringLiteral("Unsupported file type: pages"));

        // "Paste text instead" clears the error.
        click(visibleItem("pasteInstead"));
        QTRY_VERIFY(!visibleItem("resumeErrorBox"));
    }

    void resetAsksAndKeepsTheGuideFlags() {
        // One guide flag and a non-default language are set before the screen opens, so the reset
        // can be seen to change one and keep the other.
        m_profile->setNeverShowHoldIntro(true);
        m_profile->setProperty("preferredLanguage", QStringLiteral("Rust"));
        QVERIFY(show());
        click(visibleItem("resetButton"));
        QTRY_VERIFY(visibleItem("resetDialog"));

        // The point (10, 10) lies on the dialog's backdrop outside its box; that tap must dismiss
        // it without resetting anything.
        click(visibleItem("resetDialog"), QPointF(10, 10)); // a tap outside the box
        QTRY_VERIFY(!visibleItem("resetDialog"));
        QCOMPARE(m_profile->property("preferredLanguage").toString(), QStringLiteral("Rust"));

        click(visibleItem("resetButton"));
        QTRY_VERIFY(visibleItem("confirmReset"));
        click(visibleItem("confirmReset"));
        QTRY_VERIFY(!visibleItem("resetDialog"));
        // Confirming returns the language to its default and removes the stored profile entirely,
        // yet the hold-intro flag survives.
        QCOMPARE(m_profile->property("preferredLanguage").toString(), QStringLiteral("Python"));
        QVERIFY(!QSettings().contains(ProfileManager::kStorageKey));
        QVERIFY(m_profile->neverShowHoldIntro());
    }

    void resetModeInstructionsClearsOnlyTheGuideFlags() {
        m_profile->setNeverShowAutoIntro(true);
        m_profile->setNeverShowCodingGuide(true);
        m_profile->setProperty("preferredLanguage", QStringLiteral("Go"));
        QVERIFY(show());
        // Only the two guide flags go back to false; the stored language shows the rest of the
        // profile is untouched.
        click(visibleItem("resetGuides"));
        QVERIFY(!m_profile->neverShowAutoIntro());
        QVERIFY(!m_profile->neverShowCodingGuide());
        QCOMPARE(storedProfile().value("preferredLanguage").toString(), QStringLiteral("Go"));
    }

    void logOutButtonLogsOut() {
        QVERIFY(show());
        zaz::test::LogCapture log;
        // Run without any login, so the button must still end in a logged-out state and log its
        // message.
        click(visibleItem("logOutButton"));
        QVERIFY(!m_auth->isAuthenticated());
        QVERIFY(log.contains("👋 Logged out"));
    }

    void screenStartsFresh() {
        QVERIFY(show());
        form()->enterPasteMode();
        form()->setPasteBuffer("draft");
        form()->requestReset();
        // Hiding and showing the screen again must drop paste mode, the draft and a pending reset
        // confirmation.
        m_view->setVisible(false);
        m_view->setVisible(true);
        QVERIFY(!form()->showPasteMode());
        QVERIFY(form()->pasteBuffer().isEmpty());
        QVERIFY(!form()->showResetConfirmation());
    }

    // ---- global shortcuts ---------------------------------------------------------------

    void shortcutsSectionOnlyWithShortcuts() {
        QVERIFY(show());
        // show() passes a null ShortcutSettings here, so no shortcut rows may appear.
        QVERIFY(visibleItems("shortcutKeys").isEmpty());
    }

    // The keys pressed on the panel while a row records become its shortcut; Space and Return
    // are part of the combination there, not a press of the button.
    void shortcutKeysAreRecordedFromTheKeyboard() {
        ShortcutSettings shortcuts;
        QVERIFY(show(&shortcuts));
        QList<QQuickItem*> keys = visibleItems("shortcutKeys");
        // Five rows, one per action; row 1 belongs to HoldResume, as the recorded keys below
        // confirm.
        QCOMPARE(keys.size(), 5);
        QCOMPARE(keys.at(1)->property("text").toString(), QStringLiteral("Ctrl+Alt+Shift+Space"));

        click(keys.at(1));
        QTRY_COMPARE(keys.at(1)->property("text").toString(), QStringLiteral("Press the new keys…"));
        // Recording suspends the shortcuts and stays active after a bare K, which is refused with
        // an error because it lacks Ctrl, Alt or Super.
        QVERIFY(shortcuts.isSuspended());
        QTest::keyClick(m_window.get(), Qt::Key_K);
        QCOMPARE(
            textOf("shortcutError"),
            QStringLiteral("Add Ctrl, Alt or Super: without them the keys would be taken from your typing"));
        // A valid combination ends recording at once: the action gets the keys, the row shows
        // them, suspension ends and the error disappears.
        QTest::keyClick(m_window.get(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(shortcuts.keys(ShortcutAction::HoldResume), Qt::CTRL | Qt::ALT | Qt::Key_Space);
        QCOMPARE(keys.at(1)->property("text").toString(), QStringLiteral("Ctrl+Alt+Space"));
        QVERIFY(!shortcuts.isSuspended());
        QVERIFY(!visibleItem("shortcutError"));

        // Escape leaves the keys as they were.
        click(keys.at(2));
        QTRY_VERIFY(shortcuts.isSuspended());
        // Escape ends recording without a change, so row 2 keeps its default keys.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!shortcuts.isSuspended());
        QCOMPARE(keys.at(2)->property("text").toString(), QStringLiteral("Ctrl+Alt+Shift+Return"));
    }

    void shortcutsAreRemovedAndRestored() {
        ShortcutSettings shortcuts;
        QVERIFY(show(&shortcuts));
        QCOMPARE(visibleItems("removeShortcut").size(), 5);
        // Row 4 is StopAnswer; removing it leaves an empty combination, shows "Not set" and hides
        // that row's remove button, leaving four.
        click(visibleItems("removeShortcut").at(4));
        QCOMPARE(shortcuts.keys(ShortcutAction::StopAnswer), QKeyCombination());
        QTRY_COMPARE(visibleItems("shortcutKeys").at(4)->property("text").toString(),
                     QStringLiteral("Not set"));
        QCOMPARE(visibleItems("removeShortcut").size(), 4);

        shortcuts.setStatus(ShortcutAction::Screenshot, {QStringLiteral("Held by another program"), true});
        QTRY_COMPARE(textOf("shortcutStatus"), QStringLiteral("Held by another program"));
        // The reason is shown after a fixed prefix, so the whole line is compared.
        shortcuts.setUnavailableReason(QStringLiteral("the desktop portal offers no global shortcuts"));
        QTRY_COMPARE(textOf("shortcutsUnavailable"),
                     QStringLiteral("Global shortcuts do not work here: the desktop portal offers no global "
                                    "shortcuts"));

        // Restoring brings back the default keys, here Ctrl+Alt+Shift+X for StopAnswer.
        click(visibleItem("restoreShortcuts"));
        QCOMPARE(shortcuts.keys(ShortcutAction::StopAnswer), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_X);
        QTRY_COMPARE(visibleItems("shortcutKeys").at(4)->property("text").toString(),
                     QStringLiteral("Ctrl+Alt+Shift+X"));
    }
};

ZAZ_TEST_GUI_MAIN(TestSettingsView)
#include "TestSettingsView.moc"
