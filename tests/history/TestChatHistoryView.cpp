/*
 * Drives the ChatHistoryView QML component with real mouse and key events against a SessionManager
 * in a temporary folder, then checks what visible items show and what the store and files hold.
 * init builds a fresh store, waits until it has finished loading, and makes a new engine and
 * window; each test saves sessions with saveThree before calling show, which creates the view with
 * the store as its sessionManager. Items are found by objectName among visible items only, so a
 * hidden page or closed popup counts as absent. cleanup tears everything down between tests.
 */
#include "history/SessionJson.h"
#include "history/SessionManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)

using zaz::test::LogCapture;

namespace {

// One question and answer per session; the first mode, or an empty string when there is none,
// becomes the pair's mode, and questionCount is set by hand to match.
InterviewSession makeSession(const QString& question, const QString& answer, const QDateTime& when,
                             const QStringList& modes) {
    InterviewSession session;
    session.timestamp = when;
    session.conversationHistory = {QAPair{QUuid::createUuid(), question, answer, modes.value(0)}};
    session.questionCount = 1;
    session.modesUsed = modes;
    return session;
}

// All test timestamps share one year and one UTC time of day, so sessions differ only by month and
// day.
QDateTime on(int month, int day) {
    return QDateTime(QDate(2025, month, day), QTime(9, 26), QTimeZone::utc());
}

// Gives an empty array when the file cannot be opened, so a missing file never equals saved
// content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Members are unique_ptr so init and cleanup rebuild the whole setup for every test function.
class TestChatHistoryView : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_manager;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // The window becomes the view's parent in show, so this pointer is only cleared, never
    // deleted.
    QQuickItem* m_view = nullptr;

    // Their derived names are Backend, Coding and Behavioral Interview; the list shows them newest
    // first, Coding, Backend, Behavioral, which is not this save order. The second answer holds a
    // fenced block with line breaks, the third a fence on a single line.
    QList<InterviewSession> saveThree() {
        const QList<InterviewSession> sessions{
            makeSession("Tell me about your backend work", "Mostly queues.", on(4, 2), {"AUTO"}),
            makeSession("Reverse a list", "Like this:\n```python\nitems[::-1]\n```\nDone.", on(5, 20),
                        {"CODING"}),
            makeSession("Why us?", "```python print(1)```", on(3, 14), {"HOLD"}),
        };
        for (const InterviewSession& session : sessions)
            m_manager->saveSession(session);
        return sessions;
    }

    // Returns false on a QML error, a view that fails to build, or a window that never gets
    // exposed; the test's QVERIFY then stops it.
    bool show() {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport ZazizeRU.History\n"
                          "ChatHistoryView { width: 450; height: 650 }",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        if (component.isError()) {
            qWarning() << component.errors();
            return false;
        }
        m_view = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"sessionManager", QVariant::fromValue(static_cast<QObject*>(m_manager.get()))}}));
        if (!m_view)
            return false;
        m_view->setParent(m_window.get());
        m_view->setParentItem(m_window->contentItem());
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // Visible items with that name, in tree order (popups included: they live in the window's overlay).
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

    // First match in tree order, or null when no visible item has that name.
    QQuickItem* visibleItem(const QString& objectName) const {
        const QList<QQuickItem*> items = visibleItems(objectName);
        return items.isEmpty() ? nullptr : items.first();
    }

    // The placeholder text makes a missing item fail a QCOMPARE with a readable message instead of
    // comparing to an empty string.
    QString textOf(const QString& objectName) const {
        QQuickItem* item = visibleItem(objectName);
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }

    // A negative x means no point was given, so the click goes to the centre; a given point is in
    // the item's own coordinates. QVERIFY here returns from this helper only: the failure is
    // recorded but the calling test keeps running.
    void click(QQuickItem* item, QPointF at = QPointF(-1, -1)) {
        QVERIFY(item);
        if (at.x() < 0)
            at = QPointF(item->width() / 2, item->height() / 2);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    }

    // One key click per character through toLatin1, so it only suits Latin-1 text such as the
    // ASCII used here.
    void typeText(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }

    // Texts of the visible rowName items in tree order, which the tests take as the on-screen row
    // order.
    QStringList rowNames() const {
        QStringList names;
        for (QQuickItem* item : visibleItems(QStringLiteral("rowName")))
            names.append(item->property("text").toString());
        return names;
    }

    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

    // Where the store keeps a session: its id as text plus .json in the temporary folder.
    QString fileOf(const InterviewSession& session) const {
        return m_dir->filePath(SessionJson::uuidText(session.id) + ".json");
    }

private slots:
    // The fixed locale keeps month names and time formats stable for the search and summary
    // checks; Documents must exist because the save dialog suggests files there.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(QDir().mkpath(documents()));
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_manager = std::make_unique<SessionManager>(m_dir->path());
        // Tests start only after the store's background load has ended, at most 10 seconds, so
        // rows and counts come only from what the test saves.
        QVERIFY(QTest::qWaitFor([&] { return !m_manager->isLoading(); }, 10000));
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(450, 650);
    }

    void cleanup() {
        m_view = nullptr;
        // The window, which owns the view, goes first, so the view is gone before the engine that
        // built it and the store it shows.
        m_window.reset();
        m_engine.reset();
        m_manager.reset();
        m_dir.reset();
    }

    void emptyStoreShowsItsStateAndNoBulkButtons() {
        QVERIFY(show());
        QCOMPARE(textOf("emptyState"), QStringLiteral("No sessions yet"));
        QCOMPARE(textOf("countsLine"), QStringLiteral("0 of 0 sessions"));
        QVERIFY(!visibleItem("selectButton"));
        QVERIFY(!visibleItem("clearAllButton"));
    }

    // Mar matches none of the names or questions, so the one row it leaves comes from the month in
    // its timestamp. Typing zz on top makes the query Marzz, which the empty state quotes.
    void typingInTheSearchFiltersTheRows() {
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(rowNames(),
                     (QStringList{"Coding Interview", "Backend Interview", "Behavioral Interview"}));
        QCOMPARE(textOf("countsLine"), QStringLiteral("3 of 3 sessions"));

        click(visibleItem("searchField"));
        typeText("Mar");
        QTRY_COMPARE(rowNames(), QStringList{"Behavioral Interview"});
        QCOMPARE(textOf("countsLine"), QStringLiteral("1 of 3 sessions"));

        typeText("zz");
        QTRY_COMPARE(textOf("emptyState"), QStringLiteral("No sessions match 'Marzz'"));
        QVERIFY(rowNames().isEmpty());
    }

    // Select mode hides the edit buttons and puts a selection circle on each row; a tap then
    // toggles the row instead of opening it, and Done leaves all three sessions stored.
    void selectThenDoneDeletesNothing() {
        saveThree();
        QVERIFY(show());
        QCOMPARE(textOf("selectButton"), QStringLiteral("Select"));
        click(visibleItem("selectButton"));
        QTRY_COMPARE(textOf("selectButton"), QStringLiteral("Done"));
        QVERIFY(!visibleItem("editButton"));
        QCOMPARE(visibleItems("selectionCircle").size(), 3);

        click(visibleItems("rowName").at(1));
        QTRY_COMPARE(textOf("selectedCount"), QStringLiteral("1 selected"));
        QVERIFY(visibleItem("deleteSelected"));

        click(visibleItem("selectButton"));
        QTRY_COMPARE(textOf("selectButton"), QStringLiteral("Select"));
        QVERIFY(!visibleItem("selectionBar"));
        QCOMPARE(m_manager->sessions().size(), 3);
        QVERIFY(visibleItem("listPage")); // a tap in select mode never opened a session
    }

    // Rows 0 and 2 are the Coding and Behavioral sessions, so only Backend stays, and deleting
    // also leaves select mode.
    void deleteSelectedFromTheView() {
        saveThree();
        QVERIFY(show());
        click(visibleItem("selectButton"));
        QTRY_COMPARE(visibleItems("selectionCircle").size(), 3);
        click(visibleItems("rowName").at(0));
        click(visibleItems("rowName").at(2));
        QTRY_COMPARE(textOf("selectedCount"), QStringLiteral("2 selected"));
        click(visibleItem("deleteSelected"));
        QTRY_COMPARE(rowNames(), QStringList{"Backend Interview"});
        QCOMPARE(textOf("selectButton"), QStringLiteral("Select"));
    }

    // The rename works on the Backend session's own file, read before editing so an unchanged save
    // can be compared byte for byte.
    void renameInPlace() {
        const QList<InterviewSession> saved = saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("editButton").size(), 3);
        const QString path = fileOf(saved.at(0)); // "Backend Interview", the second row
        const QByteArray before = readFile(path);

        click(visibleItems("editButton").at(1));
        QTRY_VERIFY(visibleItem("nameField"));
        QQuickItem* field = visibleItem("nameField");
        QCOMPARE(field->property("text").toString(), QStringLiteral("Backend Interview"));
        QTRY_VERIFY(field->hasActiveFocus());

        // Only spaces: editing ends and nothing is written.
        QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
        typeText("   ");
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_VERIFY(!visibleItem("nameField"));
        QCOMPARE(readFile(path), before);

        click(visibleItems("editButton").at(1));
        QTRY_VERIFY(visibleItem("nameField") && visibleItem("nameField")->hasActiveFocus());
        QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
        typeText("  Globex loop ");
        // The log is captured only from the save on; the typed name is trimmed of its outer spaces
        // before it is shown and logged.
        LogCapture log;
        click(visibleItem("saveName"));
        QTRY_VERIFY(rowNames().contains("Globex loop"));
        QVERIFY(log.contains("✏️ Session renamed from 'Backend Interview' to 'Globex loop'"));
    }

    void deleteAsksFirstAndATapOutsideCancels() {
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("deleteButton").size(), 3);
        // Row 0 is the newest, Coding, session; cancelling must leave three, and confirming leaves
        // the other two in their order.
        click(visibleItems("deleteButton").at(0));
        QTRY_VERIFY(visibleItem("deleteDialog"));
        QCOMPARE(textOf("dialogTitle"), QStringLiteral("Delete Session?"));
        QCOMPARE(textOf("dialogMessage"), QStringLiteral("This action cannot be undone."));

        click(visibleItem("deleteDialog"), QPointF(10, 10)); // outside the box
        QTRY_VERIFY(!visibleItem("deleteDialog"));
        QCOMPARE(m_manager->sessions().size(), 3);

        click(visibleItems("deleteButton").at(0));
        QTRY_VERIFY(visibleItem("dialogConfirm"));
        click(visibleItem("dialogConfirm"));
        QTRY_COMPARE(rowNames(), (QStringList{"Backend Interview", "Behavioral Interview"}));
    }

    // The confirm message states the number of stored sessions, 3 here, and confirming empties the
    // store.
    void clearAllAsksWithTheCount() {
        saveThree();
        QVERIFY(show());
        click(visibleItem("clearAllButton"));
        QTRY_VERIFY(visibleItem("clearAllDialog"));
        QCOMPARE(textOf("dialogTitle"), QStringLiteral("Clear All History?"));
        QCOMPARE(textOf("dialogMessage"), QStringLiteral("This will permanently delete all 3 sessions."));
        click(visibleItem("dialogConfirm"));
        QTRY_COMPARE(textOf("emptyState"), QStringLiteral("No sessions yet"));
    }

    // Row 0 (Coding) has a fenced block spanning lines, row 1 (Backend) no fences, row 2
    // (Behavioral) a fence on one line; only the first offers Copy Code, while Copy All is always
    // shown.
    void detailCardsOfferCopyCodeOnlyForRealBlocks_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("copyCode");
        QTest::newRow("fenced block with a line break") << 0 << true;
        QTest::newRow("no fences") << 1 << false;
        QTest::newRow("one-line fence") << 2 << false;
    }

    void detailCardsOfferCopyCodeOnlyForRealBlocks() {
        QFETCH(int, row);
        QFETCH(bool, copyCode);
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("rowName").size(), 3);
        click(visibleItems("rowName").at(row));
        QTRY_VERIFY(visibleItem("detailPage"));
        QTRY_VERIFY(visibleItem("copyAll"));
        QCOMPARE(bool(visibleItem("copyCode")), copyCode);
    }

    // The summary keeps questions plural even for 1. Copy Code takes only the block body:
    // items[::-1] is 11 characters plus its newline, hence 12 chars in the log, while Copy All
    // copies the answer with its fences.
    void detailPageShowsTheSessionAndCopies() {
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("rowName").size(), 3);
        click(visibleItems("rowName").at(0));
        QTRY_VERIFY(visibleItem("detailPage"));
        QCOMPARE(textOf("detailName"), QStringLiteral("Coding Interview"));
        QCOMPARE(textOf("detailSummary"), QStringLiteral("May 20, 2025 - 9:26 AM • 1 questions"));
        QCOMPARE(textOf("questionText"), QStringLiteral("Reverse a list"));

        LogCapture log;
        click(visibleItem("copyCode"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("items[::-1]\n"));
        click(visibleItem("copyAll"));
        const QString answer = QStringLiteral("Like this:\n```python\nitems[::-1]\n```\nDone.");
        QCOMPARE(QGuiApplication::clipboard()->text(), answer);
        QCOMPARE(log.lines(),
                 (QStringList{"📋 Copied code only (12 chars)",
                              QStringLiteral("📋 Copied full answer (%1 chars)").arg(answer.size())}));

        click(visibleItem("backToList"));
        QTRY_VERIFY(visibleItem("listPage"));
    }

    // Menu entries are read through the menu's itemAt by index, so the check is on their order as
    // well as their text.
    void exportMenuOffersThreeFormats() {
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("rowName").size(), 3);
        click(visibleItems("rowName").at(0));
        QTRY_VERIFY(visibleItem("exportButton"));
        click(visibleItem("exportButton"));
        QObject* menu = visibleItem("exportButton")->findChild<QObject*>("exportMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QStringList entries;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            entries.append(item ? item->property("text").toString() : QString());
        }
        QCOMPARE(entries, (QStringList{"Export as Markdown", "Export as Text", "Export as PDF"}));
    }

    // Each entry sets the dialog title, and the suggested file is the session's display name plus
    // the format's extension.
    void exportGoesThroughTheSaveDialog_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("markdown") << 0 << "Export session as Markdown"
                                  << "Coding Interview.md";
        QTest::newRow("text") << 1 << "Export session as Plain Text"
                              << "Coding Interview.txt";
        QTest::newRow("pdf") << 2 << "Export session as PDF"
                             << "Coding Interview.pdf";
    }

    void exportGoesThroughTheSaveDialog() {
        QFETCH(int, entry);
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("rowName").size(), 3);
        click(visibleItems("rowName").at(0));
        QTRY_VERIFY(visibleItem("exportButton"));
        click(visibleItem("exportButton"));
        QObject* menu = visibleItem("exportButton")->findChild<QObject*>("exportMenu");
        QTRY_VERIFY(menu && menu->property("opened").toBool());
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, entry));
        QVERIFY(item);
        // Emitting triggered on the entry starts the export just as a click on it would, without
        // hitting the menu's geometry.
        QMetaObject::invokeMethod(item, "triggered");

        QObject* dialog = m_view->findChild<QObject*>("saveDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("title").toString(), title);
        QCOMPARE(dialog->property("selectedFile").toUrl().fileName(), fileName);

        // The user keeps the suggested name.
        const QString path = dialog->property("selectedFile").toUrl().toLocalFile();
        QCOMPARE(QFileInfo(path).dir().absolutePath(), QDir(documents()).absolutePath());
        LogCapture log;
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(log.lines(), QStringList{"✅ Session exported to: " + path});
        QVERIFY(!readFile(path).isEmpty());
        QVERIFY(QFile::remove(path));
    }

    void cancelledSaveDialogWritesNothing() {
        saveThree();
        QVERIFY(show());
        QTRY_COMPARE(visibleItems("rowName").size(), 3);
        click(visibleItems("rowName").at(0));
        QTRY_VERIFY(visibleItem("exportButton"));
        // startExport with 0, the Markdown entry, opens the dialog directly; a reject must log
        // nothing and leave no pending exportFileName.
        QMetaObject::invokeMethod(m_view, "startExport", Q_ARG(QVariant, 0));
        QObject* dialog = m_view->findChild<QObject*>("saveDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        LogCapture log;
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(log.lines().isEmpty());
        QObject* history = qvariant_cast<QObject*>(m_view->property("history"));
        QVERIFY(history->property("exportFileName").toString().isEmpty());
    }
};

ZAZ_TEST_GUI_MAIN(TestChatHistoryView)
#include "TestChatHistoryView.moc"
