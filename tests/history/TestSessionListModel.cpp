/*
 * Exercises the list model that sits over a SessionManager, and the ChatHistoryModel that wraps
 * it, against a fresh store in a temporary folder for each test. Sessions are saved through the
 * manager, then a model is attached with setSessionManager and read through its roles and text
 * properties. The tests cover search filtering, counts and empty texts, multi-select, renaming,
 * deletion, and the list/detail view states with their delete, clear-all and export confirmations.
 * Rows are keyed by the session's file name, so a copied file that shares an id is its own row.
 * The default locale is fixed to US English first, so every date and time text compares exactly.
 */
#include "history/ChatHistoryModel.h"
#include "history/MarkdownExporter.h"
#include "history/SessionJson.h"
#include "history/SessionListModel.h"
#include "history/SessionManager.h"
#include "tests/history/HeldFolderReader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

using zaz::test::LogCapture;

namespace {

// Builds a one-question session whose single pair takes the first entry of modes as its mode, or
// an empty string if modes is empty. A given name becomes the user's own name; without one, the
// tests expect a display name derived from the question, so 'Tell me about your backend work'
// shows as 'Backend Interview'.
InterviewSession makeSession(const QString& question, const QDateTime& when,
                             const QStringList& modes = {"AUTO"},
                             const std::optional<QString>& name = std::nullopt) {
    InterviewSession session;
    session.timestamp = when;
    session.sessionName = name;
    session.conversationHistory = {
        QAPair{QUuid::createUuid(), question, QStringLiteral("An answer."), modes.value(0)}};
    session.questionCount = 1;
    session.modesUsed = modes;
    return session;
}

// Every date falls in 2025 at UTC; on(5, 20, 15, 5) is May 20 at 15:05, which the short date role
// renders as 'May 20, 3:05 PM' under the US English locale.
QDateTime on(int month, int day, int hour = 9, int minute = 26) {
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), QTimeZone::utc());
}

// The row key of a session the store saved: its file.
QString keyOf(const InterviewSession& session) {
    // Matches only rows read from files the manager named itself; a hand-copied file's key is its
    // own file name, such as 'copy.json'.
    return SessionJson::uuidText(session.id) + ".json";
}

// Reads DisplayNameRole for every visible row from top to bottom, so the result shows both the
// search filter and the newest-first order.
QStringList rowNames(const SessionListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.data(model.index(row), SessionListModel::DisplayNameRole).toString());
    return names;
}

// A missing or unopenable file reads as an empty array, so a later byte comparison fails instead
// of this helper stopping the test.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// init gives each test a new temporary folder and a manager over it; cleanup destroys the manager
// before the folder it reads from.
class TestSessionListModel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Built after m_dir in init and reset before it in cleanup, because it reads and writes inside
    // that folder.
    std::unique_ptr<SessionManager> m_manager;

    // Absolute path of the file the manager writes for a session: the id text plus '.json' inside
    // the temporary folder.
    QString fileOf(const InterviewSession& session) const {
        return m_dir->filePath(SessionJson::uuidText(session.id) + ".json");
    }

    // Sessions from March, April and May, saved in an order unlike their dates.
    QList<InterviewSession> saveThree() {
        // Newest first these are May, April and March, so with no filter the rows come out as
        // Senior, Backend, then the named March session. The second and third sessions also differ
        // in modes and in having their own name, which gives the role and search tests something
        // to tell apart.
        const QList<InterviewSession> sessions{
            makeSession("Tell me about your backend work", on(4, 2)),
            makeSession("Senior role: design a cache", on(5, 20, 15, 5), {"AUTO", "CODING"}),
            makeSession("Why this company?", on(3, 14), {"HOLD"}, QStringLiteral("Acme final round")),
        };
        for (const InterviewSession& session : sessions)
            m_manager->saveSession(session);
        return sessions;
    }

private slots:
    // Fixes the English month names and the 12-hour clock with AM/PM, so search fragments like
    // 'mar' and '3:05 pm' and the date roles give the same result on any machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_manager = std::make_unique<SessionManager>(m_dir->path());
        // Loading runs in the background, so each test waits up to ten seconds for it to end
        // before saving anything.
        QVERIFY(QTest::qWaitFor([&] { return !m_manager->isLoading(); }, 10000));
    }

    void cleanup() {
        m_manager.reset();
        m_dir.reset();
    }

    void searchFilter_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QString backend = QStringLiteral("Backend Interview");
        const QString senior = QStringLiteral("Senior Interview");
        const QString acme = QStringLiteral("Acme final round");

        // An empty search keeps all three rows in newest-first order: May 20, Apr 2, Mar 14.
        QTest::newRow("empty shows all, newest first") << QString() << QStringList{senior, backend, acme};
        QTest::newRow("name, any case") << "BACKEND" << QStringList{backend};
        QTest::newRow("user's own name") << "acme" << QStringList{acme};
        // 'mar' matches no name but does match the 'Mar 14' date text, so only the March session
        // shows; case is ignored.
        QTest::newRow("month fragment matches by date") << "mar" << QStringList{acme};
        // 'ma' hits both 'May 20' and 'Mar 14' but not 'Apr 2', and the hits keep newest-first
        // order, so Senior comes before the March session.
        QTest::newRow("another month") << "ma" << QStringList{senior, acme};
        QTest::newRow("day and year") << "14, 2025" << QStringList{acme};
        // The May session was made at 15:05 UTC, which the US locale writes as 3:05 PM; the
        // lower-case search still matches it.
        QTest::newRow("time of day") << "3:05 pm" << QStringList{senior};
        QTest::newRow("shared word") << "interview" << QStringList{senior, backend};
        // The search is used as typed. ' round ' needs a space after 'round', which the name
        // lacks, so nothing matches, while ' final' finds the space inside the name.
        QTest::newRow("not trimmed") << " round " << QStringList{};
        QTest::newRow("inner space kept") << " final" << QStringList{acme};
        QTest::newRow("no hits") << "kubernetes" << QStringList{};
    }

    void searchFilter() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        // The search is set after the manager is attached, and the counts text always measures the
        // matches against all three stored sessions.
        model.setSearchText(search);
        QCOMPARE(rowNames(model), expected);
        QCOMPARE(model.countsText(), QStringLiteral("%1 of 3 sessions").arg(expected.size()));
        // A search with no hits quotes the search text unchanged inside the empty text; a search
        // with hits leaves the empty text blank.
        QCOMPARE(model.emptyText(),
                 expected.isEmpty() ? QStringLiteral("No sessions match '") + search + "'" : QString());
    }

    // With nothing stored, the empty text ignores the search and reports that there are no
    // sessions yet, rather than quoting the search.
    void emptyStoreSaysNoSessionsYet() {
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        model.setSearchText("anything");
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.hasSessions());
        QCOMPARE(model.emptyText(), QStringLiteral("No sessions yet"));
        QCOMPARE(model.countsText(), QStringLiteral("0 of 0 sessions"));
    }

    void rowsCarryTheirTexts() {
        saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        const QModelIndex first = model.index(0);
        // Row 0 is the newest session. The short date drops the year, while the long date keeps it
        // and joins date and time with ' - '.
        QCOMPARE(first.data(SessionListModel::ShortDateRole).toString(), QStringLiteral("May 20, 3:05 PM"));
        QCOMPARE(first.data(SessionListModel::LongDateRole).toString(),
                 QStringLiteral("May 20, 2025 - 3:05 PM"));
        // The count text is a plain '<n> questions' with no singular form, so one question reads
        // '1 questions'.
        QCOMPARE(first.data(SessionListModel::QuestionCountTextRole).toString(),
                 QStringLiteral("1 questions"));
        QCOMPARE(first.data(SessionListModel::ModesUsedRole).toStringList(), (QStringList{"AUTO", "CODING"}));
    }

    void rowsFollowTheStore() {
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        // The spy is created before the delete so it can catch the counts signal the model emits
        // when the manager's list changes.
        QSignalSpy counts(&model, &SessionListModel::countsChanged);
        m_manager->deleteSession(saved.at(0));
        // The model follows the manager on its own: a delete made only through the manager brings
        // both the rows and the total down to 2.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.countsText(), QStringLiteral("2 of 2 sessions"));
        QVERIFY(!counts.isEmpty());
    }

    void doneDiscardsTheSelection() {
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        model.toggleMultiSelectMode();
        QVERIFY(model.isMultiSelectMode());
        model.toggleSelection(keyOf(saved.at(0)));
        model.toggleSelection(keyOf(saved.at(1)));
        QCOMPARE(model.selectedText(), QStringLiteral("2 selected"));
        // Selection is reported through IsSelectedRole. Row 0 is the May session, which is
        // saved.at(1) and was selected.
        QVERIFY(model.index(0).data(SessionListModel::IsSelectedRole).toBool());

        // The folder listing is taken before 'Done' so the test can show that leaving multi-select
        // deletes nothing.
        const QStringList filesBefore = QDir(m_dir->path()).entryList(QDir::Files);
        model.toggleMultiSelectMode(); // "Done"
        QVERIFY(!model.isMultiSelectMode());
        // Leaving multi-select throws the selection away instead of acting on it.
        QCOMPARE(model.selectedCount(), 0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), filesBefore);
        QCOMPARE(m_manager->sessions().size(), 3);

        // "Select" again starts from nothing.
        model.toggleMultiSelectMode();
        QCOMPARE(model.selectedCount(), 0);
    }

    void tappingTwiceDeselects() {
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        model.toggleMultiSelectMode();
        model.toggleSelection(keyOf(saved.at(2)));
        QVERIFY(model.isSelected(keyOf(saved.at(2))));
        // A second toggle of the same key removes it again, so the count falls back to 0.
        model.toggleSelection(keyOf(saved.at(2)));
        QVERIFY(!model.isSelected(keyOf(saved.at(2))));
        QCOMPARE(model.selectedCount(), 0);
    }

    // A copy of a session file under another name is a row of its own; acting on one row never
    // touches the other's file.
    void rowsSharingAnIdActOnTheirOwnFiles() {
        // The copy keeps the original's id but gets a different question, so the two rows can be
        // told apart.
        const InterviewSession original = makeSession("Tell me about your backend work", on(4, 2));
        InterviewSession copy = original;
        copy.conversationHistory.first().question = QStringLiteral("Why this company?");
        m_manager->saveSession(original);
        QFile copyFile(m_dir->filePath("copy.json"));
        QVERIFY(copyFile.open(QIODevice::WriteOnly));
        // The copy is written straight to disk under a name the manager did not choose;
        // loadSessions then rereads the folder so both files appear.
        QVERIFY(copyFile.write(SessionJson::encode(copy).value()) > 0);
        copyFile.close();
        m_manager->loadSessions();
        QVERIFY(QTest::qWaitFor([&] { return !m_manager->isLoading(); }, 10000));

        SessionListModel model;
        model.setSessionManager(m_manager.get());
        QCOMPARE(model.rowCount(), 2);
        QStringList keys;
        // Both sessions have the same timestamp, so their row order is not fixed; the keys are
        // sorted before comparing.
        for (int row = 0; row < 2; ++row)
            keys.append(model.data(model.index(row), SessionListModel::SessionKeyRole).toString());
        keys.sort();
        QCOMPARE(keys, (QStringList{keyOf(original), "copy.json"}));

        const QByteArray originalBytes = readFile(fileOf(original));
        // Renaming by the copy's key must leave the original's bytes unchanged, even though both
        // files hold the same id.
        QVERIFY(model.commitRename("copy.json", "The copy"));
        QCOMPARE(readFile(fileOf(original)), originalBytes);
        QCOMPARE(model.editNameFor("copy.json"), QStringLiteral("The copy"));
        // The original has no name of its own, so its edit name is the derived display name.
        QCOMPARE(model.editNameFor(keyOf(original)), QStringLiteral("Backend Interview"));

        model.toggleMultiSelectMode();
        model.toggleSelection("copy.json");
        // Selecting the copy's key does not select the original, even though they share an id.
        QVERIFY(!model.isSelected(keyOf(original)));
        model.deleteSelected();
        QVERIFY(!QFileInfo::exists(m_dir->filePath("copy.json")));
        QCOMPARE(readFile(fileOf(original)), originalBytes);
        QCOMPARE(rowNames(model), QStringList{"Backend Interview"});
    }

    void nothingIsSaidAboutAnEmptyStoreUntilItIsRead() {
        HeldFolderReader reader;
        // The held reader keeps the folder read from finishing, so the model can be inspected
        // while the store is still loading.
        SessionManager manager(m_dir->path(), reader.function());
        SessionListModel model;
        model.setSessionManager(&manager);
        QSignalSpy counts(&model, &SessionListModel::countsChanged);
        QVERIFY(model.isLoading());
        // While loading, the empty text stays blank, so 'No sessions yet' is never shown for a
        // store that has not been read.
        QCOMPARE(model.emptyText(), QString());
        reader.release();
        // The counts signal arrives only after the held read is released and its result reaches
        // the model; only then does the empty text change.
        QVERIFY(counts.wait(10000));
        QVERIFY(QTest::qWaitFor([&] { return !model.isLoading(); }, 10000));
        QCOMPARE(model.emptyText(), QStringLiteral("No sessions yet"));
    }

    void bulkDeleteSkipsVanishedIds() {
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        model.toggleMultiSelectMode();
        model.toggleSelection(keyOf(saved.at(0)));
        model.toggleSelection(keyOf(saved.at(1)));
        // One selected session disappears behind the list's back.
        QVERIFY(QFile::remove(fileOf(saved.at(1))));
        // The reload drops the vanished session from the store's list, yet the model's selection
        // still holds both keys.
        m_manager->loadSessions();
        QVERIFY(QTest::qWaitFor([&] { return !m_manager->isLoading(); }, 10000));
        QCOMPARE(model.selectedCount(), 2);

        LogCapture log;
        // Only keys still in the store are deleted, so the April session alone is removed and
        // logged. Afterwards the selection is empty and multi-select has ended.
        model.deleteSelected();
        QCOMPARE(m_manager->sessions().size(), 1);
        QCOMPARE(m_manager->sessions().first().id, saved.at(2).id);
        QVERIFY(log.contains("🗑️ Session deleted: Backend Interview"));
        // The vanished one was skipped, not attempted.
        QVERIFY(!log.anyContains("Failed to delete"));
        QCOMPARE(model.selectedCount(), 0);
        QVERIFY(!model.isMultiSelectMode());
    }

    void editStartsFromTheUsersNameOrTheDisplayName() {
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        // A session with its own name is edited starting from that name; one without starts from
        // its derived display name.
        QCOMPARE(model.editNameFor(keyOf(saved.at(2))), QStringLiteral("Acme final round"));
        QCOMPARE(model.editNameFor(keyOf(saved.at(0))), QStringLiteral("Backend Interview"));
    }

    void renameThatChangesNothingWritesNothing_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("typed");
        // Every row must leave the file untouched: input that is only whitespace of any kind, or
        // input that trims to the current name, whether that name is derived or the user's own.
        QTest::newRow("blank") << 0 << "   ";
        QTest::newRow("line breaks and tabs") << 0 << "\n\t \n";
        QTest::newRow("empty") << 0 << "";
        QTest::newRow("current derived name") << 0 << "Backend Interview";
        QTest::newRow("current name with spaces around") << 0 << "  Backend Interview \n";
        QTest::newRow("user's current name") << 2 << "Acme final round";
    }

    void renameThatChangesNothingWritesNothing() {
        QFETCH(int, which);
        QFETCH(QString, typed);
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        const QString path = fileOf(saved.at(which));
        const QByteArray before = readFile(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        QSignalSpy reloads(m_manager.get(), &SessionManager::sessionsChanged);

        LogCapture log;
        // commitRename returns false when nothing would change. The test checks the bytes, the
        // modification time, the manager's change signal and the log to show that no write was
        // even attempted.
        QVERIFY(!model.commitRename(keyOf(saved.at(which)), typed));
        QCOMPARE(readFile(path), before);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(reloads.size(), 0);
        QVERIFY(log.lines().isEmpty());
    }

    void renameStoresTheTrimmedName() {
        const QList<InterviewSession> saved = saveThree();
        SessionListModel model;
        model.setSessionManager(m_manager.get());
        LogCapture log;
        // The model trims the typed name before storing it. The first log line comes from the
        // manager's rename; the second names the old and new display names.
        QVERIFY(model.commitRename(keyOf(saved.at(0)), "  Globex backend loop \n"));
        // Reads the store's record for the key back to confirm the name was saved already trimmed.
        const auto stored = model.storedSession(keyOf(saved.at(0)));
        QVERIFY(stored);
        QCOMPARE(stored->sessionName, std::optional<QString>(QStringLiteral("Globex backend loop")));
        QCOMPARE(log.lines(),
                 (QStringList{"✏️ Session renamed to: Globex backend loop",
                              "✏️ Session renamed from 'Backend Interview' to 'Globex backend loop'"}));
    }

    void tapOpensOrSelects() {
        const QList<InterviewSession> saved = saveThree();
        ChatHistoryModel history;
        history.setSessionManager(m_manager.get());
        // A new ChatHistoryModel starts in the list view.
        QCOMPARE(history.viewState(), ChatHistoryModel::ViewState::List);

        // In multi-select mode a tap selects the row and stays in the list; outside that mode, the
        // same tap opens the detail view for the session.
        history.sessions()->toggleMultiSelectMode();
        history.tapSession(keyOf(saved.at(1)));
        QCOMPARE(history.viewState(), ChatHistoryModel::ViewState::List);
        QVERIFY(history.sessions()->isSelected(keyOf(saved.at(1))));

        history.sessions()->toggleMultiSelectMode();
        history.tapSession(keyOf(saved.at(1)));
        QCOMPARE(history.viewState(), ChatHistoryModel::ViewState::Detail);
        QCOMPARE(history.detail()->displayName(), QStringLiteral("Senior Interview"));
        QCOMPARE(history.detail()->longDate(), QStringLiteral("May 20, 2025 - 3:05 PM"));
        QCOMPARE(history.detail()->questionCountText(), QStringLiteral("1 questions"));
        // The detail model lists the session's question/answer pairs as rows; this session has
        // one.
        QCOMPARE(history.detail()->rowCount(), 1);
        QCOMPARE(history.detail()->index(0).data(SessionDetailModel::QuestionRole).toString(),
                 QStringLiteral("Senior role: design a cache"));
    }

    void deletingTheShownSessionReturnsToTheList_data() {
        QTest::addColumn<bool>("sameSession");
        QTest::newRow("the one shown") << true;
        QTest::newRow("another one") << false;
    }

    void deletingTheShownSessionReturnsToTheList() {
        QFETCH(bool, sameSession);
        const QList<InterviewSession> saved = saveThree();
        ChatHistoryModel history;
        history.setSessionManager(m_manager.get());
        history.tapSession(keyOf(saved.at(0)));
        // Deleting the session on show returns to the list, while deleting another one leaves the
        // detail view open. In both cases the dialog flag and the pending session are cleared.
        history.requestDelete(keyOf(sameSession ? saved.at(0) : saved.at(1)));
        QVERIFY(history.showDeleteConfirmation());
        history.confirmDelete();
        QVERIFY(!history.showDeleteConfirmation());
        QVERIFY(!history.sessionToDelete());
        QCOMPARE(m_manager->sessions().size(), 2);
        QCOMPARE(history.viewState(),
                 sameSession ? ChatHistoryModel::ViewState::List : ChatHistoryModel::ViewState::Detail);
    }

    void cancellingADeleteKeepsEverything() {
        const QList<InterviewSession> saved = saveThree();
        ChatHistoryModel history;
        history.setSessionManager(m_manager.get());
        history.requestDelete(keyOf(saved.at(0)));
        QVERIFY(history.sessionToDelete());
        // Cancelling clears the pending session and the dialog flag without touching the store.
        history.cancelDelete();
        QVERIFY(!history.showDeleteConfirmation());
        QVERIFY(!history.sessionToDelete());
        QCOMPARE(m_manager->sessions().size(), 3);
    }

    void clearAllAsksWithTheCountThenReturnsToTheList() {
        const QList<InterviewSession> saved = saveThree();
        ChatHistoryModel history;
        history.setSessionManager(m_manager.get());
        history.tapSession(keyOf(saved.at(0)));
        history.requestClearAll();
        QVERIFY(history.showClearAllConfirmation());
        // The confirmation message counts every stored session, here 3.
        QCOMPARE(history.clearAllMessage(), QStringLiteral("This will permanently delete all 3 sessions."));
        history.confirmClearAll();
        QVERIFY(!history.showClearAllConfirmation());
        QCOMPARE(history.viewState(), ChatHistoryModel::ViewState::List);
        QVERIFY(m_manager->sessions().isEmpty());
        QCOMPARE(history.sessions()->emptyText(), QStringLiteral("No sessions yet"));
    }

    void exportIsMadeBeforeTheDialogAndWrittenAfterIt() {
        const QList<InterviewSession> saved = saveThree();
        ChatHistoryModel history;
        history.setSessionManager(m_manager.get());
        // prepareExport needs a session open in the detail view; with none open it returns false.
        QVERIFY(!history.prepareExport(ChatHistoryModel::ExportFormat::Markdown)); // nothing shown yet

        history.tapSession(keyOf(saved.at(2)));
        QVERIFY(history.prepareExport(ChatHistoryModel::ExportFormat::Markdown));
        // The suggested file name is the display name plus the format's extension, and the dialog
        // title names the format.
        QCOMPARE(history.exportFileName(), QStringLiteral("Acme final round.md"));
        QCOMPARE(history.exportTitle(), QStringLiteral("Export session as Markdown"));
        QVERIFY(history.exportFileUrl().toLocalFile().endsWith("/Acme final round.md"));

        QTemporaryDir out;
        const QString path = out.filePath("chosen.md");
        LogCapture log;
        // finishExport writes to the URL the dialog returned, not to the suggested name. It then
        // clears the prepared export, as the empty file name shows.
        QVERIFY(history.finishExport(QUrl::fromLocalFile(path)));
        QCOMPARE(readFile(path), MarkdownExporter::document(*history.detail()->session()).toUtf8());
        // The March session uses the default 9:26 UTC time, which the exported date line shows as
        // 9:26 AM.
        QVERIFY(readFile(path).startsWith("# Acme final round\n\n**Date:** Mar 14, 2025 - 9:26 AM\n"));
        QCOMPARE(log.lines(), QStringList{"✅ Session exported to: " + path});
        QVERIFY(history.exportFileName().isEmpty());

        // A cancelled dialog writes nothing.
        QVERIFY(history.prepareExport(ChatHistoryModel::ExportFormat::Pdf));
        // Cancelling discards the prepared export, so a later finishExport has nothing to write
        // and returns false.
        history.cancelExport();
        QVERIFY(!history.finishExport(QUrl::fromLocalFile(out.filePath("never.pdf"))));
        QVERIFY(!QFile::exists(out.filePath("never.pdf")));
    }

    void resetStateStartsFresh() {
        const QList<InterviewSession> saved = saveThree();
        ChatHistoryModel history;
        history.setSessionManager(m_manager.get());
        history.sessions()->setSearchText("acme");
        history.sessions()->toggleMultiSelectMode();
        history.tapSession(keyOf(saved.at(2)));
        // resetState clears the search, leaves multi-select with an empty selection and returns to
        // the list view.
        history.resetState();
        QVERIFY(history.sessions()->searchText().isEmpty());
        QVERIFY(!history.sessions()->isMultiSelectMode());
        QCOMPARE(history.sessions()->selectedCount(), 0);
        QCOMPARE(history.viewState(), ChatHistoryModel::ViewState::List);
    }
};

ZAZ_TEST_GUI_MAIN(TestSessionListModel)
#include "TestSessionListModel.moc"
