/*
 * Tests the session store on its default folder in the user's generic data location; init deletes
 * that folder before every test, so each test starts with nothing. Each test builds a
 * SessionManager, waits for its background folder read to end, and then drives saves, renames,
 * deletes and clear-all. It checks the folder's files, their compact JSON, the in-memory list, the
 * change signal and the log lines. Several tests compare the live list with a second manager's
 * fresh read of the same folder, so every in-place update must give the same entries, in the same
 * order, as reading from disk. Helpers write files by hand to stand in for copies, damaged files
 * and special files.
 */
#include "history/SessionJson.h"
#include "history/SessionManager.h"
#include "tests/history/HeldFolderReader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProcMemory.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

using zaz::test::LogCapture;

namespace {

// The folder a manager built without arguments is expected to use, as the construction test checks
// through sessionsDirectory.
QString sessionsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/ZazizeRU/Sessions";
}

// Path the manager writes for a session; hand-copied files under other names are not reached
// through it.
QString fileFor(const InterviewSession& session) {
    return sessionsFolder() + "/" + SessionJson::uuidText(session.id) + ".json";
}

// Lists hidden entries too, so a leftover temporary file from a write would show up. The names are
// sorted so comparisons are stable.
QStringList folderEntries() {
    return QDir(sessionsFolder())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here returns from this helper, not from the calling test; the file is closed when
// it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

InterviewSession makeSession(const QString& question, const QDateTime& when,
                             const QStringList& modes = {"AUTO"}) {
    InterviewSession session;
    session.timestamp = when;
    session.conversationHistory = {QAPair{QUuid::createUuid(), question, QStringLiteral("An answer."),
                                          modes.value(0, QStringLiteral("AUTO"))}};
    session.questionCount = 1;
    session.modesUsed = modes;
    return session;
}

// Every time falls on 2025-03-14 at UTC in whole minutes, so times compare exactly after a round
// trip through a file.
QDateTime at(int hour, int minute = 0) {
    return QDateTime(QDate(2025, 3, 14), QTime(hour, minute), Qt::UTC);
}

QStringList namesOf(const QList<InterviewSession>& sessions) {
    QStringList names;
    for (const InterviewSession& s : sessions)
        names.append(s.displayName());
    return names;
}

QList<QUuid> idsOf(const QList<InterviewSession>& sessions) {
    QList<QUuid> ids;
    for (const InterviewSession& s : sessions)
        ids.append(s.id);
    return ids;
}

// Returns the first session whose first question matches, or a default-constructed session when
// none does.
InterviewSession sessionWithQuestion(const QList<InterviewSession>& sessions, const QString& question) {
    for (const InterviewSession& s : sessions) {
        if (s.conversationHistory.value(0).question == question)
            return s;
    }
    return {};
}

// The folder is read off the GUI thread; the list is in once loading ends.
bool loaded(SessionManager& manager) {
    // Waits up to ten seconds for isLoading to clear and returns false on timeout, so callers can
    // wrap it in QVERIFY.
    return QTest::qWaitFor([&] { return !manager.isLoading(); }, 10000);
}

// Each entry as its file name and the bytes it encodes to, in list order.
QStringList entriesOf(const QList<InterviewSession>& sessions) {
    QStringList entries;
    for (const InterviewSession& s : sessions)
        entries.append(s.fileName + " " + QString::fromUtf8(SessionJson::encode(s).value()));
    return entries;
}

} // namespace

class TestSessionManager : public QObject {
    Q_OBJECT

    static void sharedIdRows() {
        QTest::addColumn<QString>("target");
        QTest::newRow("the copy") << "Java streams, the copy";
        QTest::newRow("the original") << "Describe your backend work";
    }

    // Writes an original at 9:00 under its id name, and a copy with the same id, another question
    // and a 10:00 time under copy.json. It returns both paths; the later time puts the copy first
    // in the list.
    std::pair<QString, QString> writeOriginalAndCopy() {
        QDir().mkpath(sessionsFolder());
        const InterviewSession original = makeSession("Describe your backend work", at(9));
        InterviewSession copy = original;
        copy.conversationHistory.first().question = QStringLiteral("Java streams, the copy");
        copy.timestamp = at(10);
        const QString copyPath = sessionsFolder() + "/copy.json";
        writeFile(fileFor(original), SessionJson::encode(original).value());
        writeFile(copyPath, SessionJson::encode(copy).value());
        return {fileFor(original), copyPath};
    }

private slots:
    void init() {
        // Every test starts without a sessions folder.
        QDir(sessionsFolder()).removeRecursively();
        QVERIFY(!QFileInfo::exists(sessionsFolder()));
    }

    void constructionCreatesFolderAndLoadsNothing() {
        LogCapture log;
        SessionManager manager;
        QVERIFY(loaded(manager));
        QVERIFY(QFileInfo(sessionsFolder()).isDir());
        QCOMPARE(manager.sessionsDirectory(), sessionsFolder());
        QVERIFY(manager.sessions().isEmpty());
        // A new manager on a missing folder creates it and logs a single load line with a count of
        // 0.
        QCOMPARE(log.lines(), QStringList{"📂 Loaded 0 sessions"});
    }

    void saveWritesOneCompactFileNamedByUpperCaseId() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        QSignalSpy changed(&manager, &SessionManager::sessionsChanged);
        InterviewSession session = makeSession("Describe your backend work", at(9, 26));
        // The 450 ms are dropped on save: the file holds whole seconds, and the in-memory entry
        // equals at(9, 26), so the live list matches what a reread gives.
        session.timestamp = session.timestamp.addMSecs(450);

        LogCapture log;
        manager.saveSession(session);

        const QString fileName = SessionJson::uuidText(session.id) + ".json";
        // The file name is the upper-case, hyphenated id text in groups of 8-4-4-4-12 hex digits,
        // followed by '.json'.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json$")
                    .match(fileName)
                    .hasMatch());
        QCOMPARE(folderEntries(), QStringList{fileName});

        const QByteArray bytes = readFile(sessionsFolder() + "/" + fileName);
        QVERIFY(!bytes.contains('\n'));
        // Writing the parsed document back compactly gives the same bytes, so the file is compact
        // JSON with no spaces or newlines.
        QCOMPARE(QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact), bytes);
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(object.value("id").toString(), SessionJson::uuidText(session.id));
        QCOMPARE(object.value("timestamp").toString(), QStringLiteral("2025-03-14T09:26:00Z"));
        // Optional fields that are unset are left out of the object rather than written as null.
        QVERIFY(!object.contains("sessionName"));
        QVERIFY(!object.contains("contextUsed"));

        QCOMPARE(log.lines(), QStringList{"💾 Session saved: Backend Interview (1 questions)"});
        QCOMPARE(manager.sessions().size(), 1);
        QCOMPARE(manager.sessions().first().id, session.id);
        QCOMPARE(manager.sessions().first().timestamp, at(9, 26));
        // One save emits sessionsChanged exactly once, and the sessions property exposes the same
        // list.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager.property("sessions").value<QList<InterviewSession>>().size(), 1);
    }

    void saveLogsDisplayNameAndCountAsGiven() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        InterviewSession session = makeSession("Hello", at(8));
        // The '%' and '%1' in the name show that it is logged literally and not treated as a
        // format placeholder.
        session.sessionName = QStringLiteral("100% %1 ready");
        session.questionCount = 7; // the record's own count, not the number of pairs
        LogCapture log;
        manager.saveSession(session);
        QVERIFY(log.contains("💾 Session saved: 100% %1 ready (7 questions)"));
    }

    void saveWithSameIdOverwrites() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        InterviewSession session = makeSession("Describe your backend work", at(9));
        manager.saveSession(session);
        // Saving again with the same id replaces the file and the list entry in place. A new
        // session with the same contents but a new id adds a second file.
        session.conversationHistory.append(QAPair{QUuid::createUuid(), "Next?", "Yes.", "HOLD"});
        session.questionCount = 2;
        manager.saveSession(session);

        QCOMPARE(folderEntries().size(), 1);
        QCOMPARE(manager.sessions().size(), 1);
        QCOMPARE(manager.sessions().first().questionCount, 2);
        QCOMPARE(manager.sessions().first().conversationHistory.size(), 2);

        manager.saveSession(makeSession("Describe your backend work", at(9)));
        QCOMPARE(folderEntries().size(), 2);
        QCOMPARE(manager.sessions().size(), 2);
    }

    void sessionsAreNewestFirst() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession morning = makeSession("Java streams?", at(9));
        const InterviewSession evening = makeSession("React hooks?", at(18));
        const InterviewSession noon = makeSession("Python decorators?", at(12));
        const InterviewSession noonToo = makeSession("Golang channels?", at(12));
        for (const InterviewSession& s : {morning, evening, noon, noonToo})
            manager.saveSession(s);

        // The 18:00 evening session comes first and the 9:00 morning session last; the two noon
        // sessions tie.
        const QStringList names = namesOf(manager.sessions());
        QCOMPARE(names.size(), 4);
        QCOMPARE(names.first(), QStringLiteral("React Interview"));
        QCOMPARE(names.last(), QStringLiteral("Java Interview"));
        // Equal times both appear, in either order.
        QVERIFY(names.mid(1, 2).contains("Python Interview"));
        QVERIFY(names.mid(1, 2).contains("Go Interview"));

        // A fresh instance reads the same order back from disk.
        SessionManager reread;
        QVERIFY(loaded(reread));
        QCOMPARE(namesOf(reread.sessions()), names);
    }

    void unreadableFilesAreSkipped_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");

        const InterviewSession sample = makeSession("Backend?", at(7));
        // Each row starts from valid encoded bytes and breaks one thing: a value's type, a
        // required field, the text encoding, the content, or the timestamp format.
        const QByteArray valid = SessionJson::encode(sample).value();
        QByteArray handEdited = valid;
        // Turns the number into a string, which must make the whole file be rejected.
        handEdited.replace("\"questionCount\":1", "\"questionCount\":\"1\"");
        QVERIFY(handEdited != valid);
        QJsonObject withoutModes = QJsonDocument::fromJson(valid).object();
        withoutModes.remove("modesUsed");
        const QByteArray noModes = QJsonDocument(withoutModes).toJson(QJsonDocument::Compact);
        QByteArray latin1 = valid;
        // Places a single byte that is not valid UTF-8 in the answer text.
        latin1.replace("An answer.", "Caf\xe9 answer.");

        QTest::newRow("truncated") << "A.json" << valid.left(valid.size() - 20);
        QTest::newRow("hand-edited type") << "B.json" << handEdited;
        QTest::newRow("missing modesUsed") << "C.json" << noModes;
        QTest::newRow("not UTF-8") << "D.json" << latin1;
        QTest::newRow("empty") << "E.json" << QByteArray();
        QTest::newRow("binary") << "F.json" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
        // Only whole-second timestamps are accepted; a fractional second makes the file
        // unreadable.
        QTest::newRow("fractional seconds")
            << "G.json" << QByteArray(valid).replace("07:00:00Z", "07:00:00.500Z");
    }

    void unreadableFilesAreSkipped() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);

        QDir().mkpath(sessionsFolder());
        writeFile(sessionsFolder() + "/" + fileName, bytes);
        const InterviewSession good = makeSession("Describe your backend work", at(10));
        writeFile(fileFor(good), SessionJson::encode(good).value());

        LogCapture log;
        SessionManager manager;
        QVERIFY(loaded(manager));
        // The damaged file is skipped without being counted or logged, and the good file still
        // loads.
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{good.id});
        QCOMPARE(log.lines(), QStringList{"📂 Loaded 1 sessions"});
        QVERIFY(QFileInfo::exists(sessionsFolder() + "/" + fileName)); // left on disk
    }

    // A file manager's copy of a session file holds the same id under another name; the copy
    // was edited afterwards, so the two entries differ in their first question.
    void renameOfEntriesSharingAnIdWritesOnlyTheirOwnFile_data() { sharedIdRows(); }
    void renameOfEntriesSharingAnIdWritesOnlyTheirOwnFile() {
        QFETCH(QString, target);
        // Both files hold the same id, so the manager has to track entries by file rather than by
        // id.
        const auto [originalPath, copyPath] = writeOriginalAndCopy();
        const QString targetPath = target.endsWith("copy") ? copyPath : originalPath;
        const QString otherPath = target.endsWith("copy") ? originalPath : copyPath;
        const QByteArray otherBytes = readFile(otherPath);

        SessionManager manager;

        QVERIFY(loaded(manager));
        QCOMPARE(manager.sessions().size(), 2);
        // Both entries survive loading despite the shared id.
        QCOMPARE(manager.sessions().at(0).id, manager.sessions().at(1).id);
        // The rename writes only the chosen entry's own file; the other file's bytes stay
        // identical.
        manager.renameSession(sessionWithQuestion(manager.sessions(), target), QStringLiteral("Renamed"));

        QCOMPARE(readFile(otherPath), otherBytes);
        const QJsonObject written = QJsonDocument::fromJson(readFile(targetPath)).object();
        QCOMPARE(written.value("sessionName").toString(), QStringLiteral("Renamed"));
        QCOMPARE(written.value("conversationHistory").toArray().at(0).toObject().value("question").toString(),
                 target);
        QCOMPARE(manager.sessions().size(), 2);
        QCOMPARE(sessionWithQuestion(manager.sessions(), target).displayName(), QStringLiteral("Renamed"));
        // In memory, the other entry also keeps no name of its own.
        for (const InterviewSession& s : manager.sessions()) {
            if (s.conversationHistory.first().question != target)
                QVERIFY(!s.sessionName.has_value());
        }
    }

    void deleteOfEntriesSharingAnIdRemovesOnlyTheirOwnFile_data() { sharedIdRows(); }
    void deleteOfEntriesSharingAnIdRemovesOnlyTheirOwnFile() {
        QFETCH(QString, target);
        const auto [originalPath, copyPath] = writeOriginalAndCopy();
        const QString targetPath = target.endsWith("copy") ? copyPath : originalPath;
        const QString otherPath = target.endsWith("copy") ? originalPath : copyPath;

        SessionManager manager;

        QVERIFY(loaded(manager));
        QCOMPARE(manager.sessions().size(), 2);
        // The delete removes only the chosen entry's file and leaves the other entry listed.
        manager.deleteSession(sessionWithQuestion(manager.sessions(), target));

        QVERIFY(!QFileInfo::exists(targetPath));
        QVERIFY(QFileInfo::exists(otherPath));
        QCOMPARE(manager.sessions().size(), 1);
        QVERIFY(manager.sessions().first().conversationHistory.first().question != target);
    }

    // Only regular files are read, and only up to a size no session comes near: a pipe, a device
    // or a huge file named like a session neither blocks loading nor fills the memory.
    void specialFilesAreSkippedWithBoundedMemory_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("link to /dev/urandom") << "urandom";
        QTest::newRow("sparse file of 256 MiB") << "huge";
    }

    void specialFilesAreSkippedWithBoundedMemory() {
        QFETCH(QString, kind);
        QDir().mkpath(sessionsFolder());
        const QString path = sessionsFolder() + "/stray.json";
        if (kind == "fifo") {
            // Opening a FIFO that has no writer would block a plain open-and-read, so loading must
            // skip it. The mode 0600 gives the owner read and write.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "zero") {
            // A link to an endless device would never reach end of file if it were read through.
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "urandom") {
            QVERIFY(QFile::link("/dev/urandom", path));
        } else {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // 256 << 20 bytes is 256 MiB; resize extends the file without writing any data.
            QVERIFY(huge.resize(qint64(256) << 20));
        }
        const InterviewSession good = makeSession("Describe your backend work", at(10));
        writeFile(fileFor(good), SessionJson::encode(good).value());

        // peakResidentKiB after loading is compared with the value restartPeakResident returned
        // before it. The difference must stay under 32 * 1024 KiB, which is 32 MiB, so the 256 MiB
        // file cannot have been read whole.
        const qint64 residentBefore = zaz::test::restartPeakResident();
        QVERIFY(residentBefore > 0);
        SessionManager manager;
        QVERIFY(loaded(manager));
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{good.id});
        const qint64 grownKiB = zaz::test::peakResidentKiB() - residentBefore;
        QVERIFY2(grownKiB < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grownKiB)));
        // The stray entry is never removed. QFileInfo::exists follows a symlink, so isSymLink
        // covers a link whose target cannot be reached.
        QVERIFY(QFileInfo::exists(path) || QFileInfo(path).isSymLink()); // left where it was
    }

    // The list is kept in memory and changed with each operation; after every one it equals what
    // reading the folder afresh gives, order included.
    void listEqualsAFreshRead() {
        QDir().mkpath(sessionsFolder());
        const InterviewSession onDisk = makeSession("Java streams?", at(8));
        // The copy under copy.json keeps the same id, so the list starts with two entries that
        // share an id.
        writeFile(fileFor(onDisk), SessionJson::encode(onDisk).value());
        InterviewSession copy = onDisk;
        copy.conversationHistory.first().question = QStringLiteral("React hooks?");
        writeFile(sessionsFolder() + "/copy.json", SessionJson::encode(copy).value());

        SessionManager manager;
        QVERIFY(loaded(manager));
        // Builds a second manager on the same folder each time and compares file names, encoded
        // bytes and order with the live list.
        const auto matchesFreshRead = [&] {
            SessionManager fresh;
            return loaded(fresh) && entriesOf(manager.sessions()) == entriesOf(fresh.sessions());
        };
        QVERIFY(matchesFreshRead());

        InterviewSession live = makeSession("Describe your backend work", at(12));
        live.timestamp = live.timestamp.addMSecs(731); // a reread has whole seconds
        // contextUsed is set so that an optional field is written and compared as well.
        live.contextUsed = QStringLiteral("Resume context active");
        manager.saveSession(live);
        QVERIFY(matchesFreshRead());

        live.conversationHistory.append(QAPair{QUuid::createUuid(), "Next?", "Yes.", "HOLD"});
        live.questionCount = 2;
        live.timestamp = at(7); // now older than the others: it moves down
        manager.saveSession(live);
        QVERIFY(matchesFreshRead());
        QCOMPARE(manager.sessions().last().id, live.id);

        manager.saveSession(makeSession("Python decorators?", at(12))); // same time as another
        manager.saveSession(makeSession("Golang channels?", at(12)));
        QVERIFY(matchesFreshRead());

        // Rename and delete pick the copy and the original by their question, since the two share
        // an id.
        manager.renameSession(sessionWithQuestion(manager.sessions(), "React hooks?"), "Copied");
        QVERIFY(matchesFreshRead());
        manager.deleteSession(sessionWithQuestion(manager.sessions(), "Java streams?"));
        QVERIFY(matchesFreshRead());
        // After clear-all, both the live list and a fresh read are empty.
        manager.clearAllSessions();
        QVERIFY(matchesFreshRead());
        QVERIFY(manager.sessions().isEmpty());
    }

    // An interview autosaves its whole conversation again and again: the list holds its texts
    // once, not once per save.
    void savesOfOneConversationShareItsText() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        // The 43-character sentence repeated 200 times gives an 8,600-character answer, large
        // enough that a copy per save would matter.
        const QString answer = QStringLiteral("A long answer that every autosave repeats. ").repeated(200);
        InterviewSession saved = makeSession("Describe your backend work", at(9));
        saved.conversationHistory.first().answer = answer;
        for (int save = 0; save < 3; ++save) {
            // Each save gets a new id, like repeated autosaves of one conversation, which gives
            // three entries.
            saved.id = QUuid::createUuid();
            manager.saveSession(saved);
        }
        QCOMPARE(manager.sessions().size(), 3);
        for (const InterviewSession& stored : manager.sessions()) {
            QCOMPARE(stored.conversationHistory.first().answer, answer);
            // Equal constData pointers show that every entry holds the same string data as the
            // test's answer, rather than a copy per save.
            QCOMPARE(stored.conversationHistory.first().answer.constData(), answer.constData());
        }
        SessionManager fresh;
        QVERIFY(loaded(fresh));
        // Sharing the text must not change what is stored: the live list still equals a fresh
        // read.
        QCOMPARE(entriesOf(manager.sessions()), entriesOf(fresh.sessions()));
    }

    void saveDoesNotRereadTheFolder() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession dropped = makeSession("Java streams?", at(8));
        // This file is written behind the manager's back after loading; a save must not pick it
        // up.
        writeFile(fileFor(dropped), SessionJson::encode(dropped).value());

        LogCapture log;
        const InterviewSession saved = makeSession("React hooks?", at(9));
        manager.saveSession(saved);
        // Only the saved session is listed and no load line is logged, so a save updates the list
        // without rereading the folder.
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{saved.id});
        QVERIFY(!manager.isLoading());
        QCOMPARE(log.lines(), QStringList{"💾 Session saved: React Interview (1 questions)"});

        // An explicit loadSessions does read the dropped file; the session saved at 9:00 comes
        // before the one dropped at 8:00.
        manager.loadSessions();
        QVERIFY(loaded(manager));
        QCOMPARE(idsOf(manager.sessions()), (QList<QUuid>{saved.id, dropped.id}));
    }

    void folderIsReadOffTheGuiThread() {
        QDir().mkpath(sessionsFolder());
        const InterviewSession stored = makeSession("Java streams?", at(8));
        writeFile(fileFor(stored), SessionJson::encode(stored).value());

        HeldFolderReader reader;
        // The held reader stops the background read until release, so the test sees the manager
        // while it is still loading.
        SessionManager manager(sessionsFolder(), reader.function());
        QSignalSpy changed(&manager, &SessionManager::sessionsChanged);
        // Construction returns while the folder is being read; the list comes when that is done.
        QVERIFY(manager.isLoading());
        QVERIFY(manager.sessions().isEmpty());
        reader.release();
        QVERIFY(loaded(manager));
        // The reader records the thread it ran on, and the change signal fires once, when the
        // result is applied.
        QVERIFY(reader.ranOffTheGuiThread());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{stored.id});
    }

    // Saves and deletes made before the first read is in are neither lost nor undone by it, be
    // it that the reader saw the folder before or after them.
    void changesWhileLoadingAreKept_data() {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("folder read before the changes") << true;
        QTest::newRow("folder read after the changes") << false;
    }

    void changesWhileLoadingAreKept() {
        QFETCH(bool, readFirst);
        QDir().mkpath(sessionsFolder());
        const InterviewSession kept = makeSession("Java streams?", at(8));
        const InterviewSession doomed = makeSession("React hooks?", at(9));
        InterviewSession updated = makeSession("Python decorators?", at(10));
        for (const InterviewSession& s : {kept, doomed, updated})
            writeFile(fileFor(s), SessionJson::encode(s).value());

        // readFirst chooses whether the folder is read before or after the changes below;
        // waitUntilRead makes sure that read has already happened.
        HeldFolderReader reader(readFirst);
        SessionManager manager(sessionsFolder(), reader.function());
        if (readFirst)
            reader.waitUntilRead();
        QVERIFY(manager.isLoading());
        // Deleting doomed and renaming updated happen during loading. Whatever the reader saw, the
        // final list must leave out doomed and keep the new name.
        manager.deleteSession(doomed);
        updated.sessionName = QStringLiteral("Updated while loading");
        manager.saveSession(updated);
        const InterviewSession added = makeSession("Golang channels?", at(11));
        manager.saveSession(added);
        QCOMPARE(idsOf(manager.sessions()), (QList<QUuid>{added.id, updated.id})); // known so far

        reader.release();
        QVERIFY(loaded(manager));
        // After loading the order is added at 11:00, updated at 10:00, then kept at 8:00, newest
        // first; doomed never comes back.
        QCOMPARE(idsOf(manager.sessions()), (QList<QUuid>{added.id, updated.id, kept.id}));
        QCOMPARE(manager.sessions().at(1).displayName(), QStringLiteral("Updated while loading"));
        SessionManager fresh;
        QVERIFY(loaded(fresh));
        QCOMPARE(entriesOf(manager.sessions()), entriesOf(fresh.sessions()));
    }

    void handWrittenLowerCaseIdsLoad() {
        QDir().mkpath(sessionsFolder());
        // A lower-case id in both the file name and the JSON, an unknown 'extra' key and an empty
        // history must still load. The id is read back in upper-case text form.
        const QByteArray json =
            R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","timestamp":"2025-01-02T03:04:05Z",)"
            R"("questionCount":0,"conversationHistory":[],"modesUsed":["HOLD"],"extra":true})";
        writeFile(sessionsFolder() + "/3f2504e0-4f89-11d3-9a0c-0305e82c3301.json", json);
        SessionManager manager;
        QVERIFY(loaded(manager));
        QCOMPARE(manager.sessions().size(), 1);
        QCOMPARE(SessionJson::uuidText(manager.sessions().first().id),
                 QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
        QCOMPARE(manager.sessions().first().displayName(), QStringLiteral("Behavioral Interview"));
    }

    void folderNamedLikeSessionIsIgnored() {
        // A directory named like a session is neither loaded nor deleted, and clear-all counts
        // only the one file it removed.
        QDir().mkpath(sessionsFolder() + "/odd.json");
        const InterviewSession good = makeSession("Backend?", at(10));
        writeFile(fileFor(good), SessionJson::encode(good).value());
        SessionManager manager;
        QVERIFY(loaded(manager));
        QCOMPARE(manager.sessions().size(), 1);
        LogCapture log;
        manager.clearAllSessions();
        QVERIFY(log.contains("🗑️ All sessions cleared (1 files deleted)"));
        QVERIFY(QFileInfo(sessionsFolder() + "/odd.json").isDir());
    }

    void otherExtensionsAreIgnoredByLoadAndClear() {
        QDir().mkpath(sessionsFolder());
        const InterviewSession upper = makeSession("Java?", at(9));
        const InterviewSession text = makeSession("React?", at(9));
        const InterviewSession real = makeSession("Python?", at(9));
        // Only the exact lower-case '.json' extension counts: '.JSON', '.txt' and '.json.bak' are
        // ignored by both loading and clear-all.
        const QString upperPath = sessionsFolder() + "/" + SessionJson::uuidText(upper.id) + ".JSON";
        const QString textPath = sessionsFolder() + "/" + SessionJson::uuidText(text.id) + ".txt";
        const QString backupPath = sessionsFolder() + "/" + SessionJson::uuidText(text.id) + ".json.bak";
        writeFile(upperPath, SessionJson::encode(upper).value());
        writeFile(textPath, SessionJson::encode(text).value());
        writeFile(backupPath, SessionJson::encode(text).value());
        writeFile(fileFor(real), SessionJson::encode(real).value());

        SessionManager manager;

        QVERIFY(loaded(manager));
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{real.id});

        LogCapture log;
        manager.clearAllSessions();
        QCOMPARE(log.lines(), QStringList{"🗑️ All sessions cleared (1 files deleted)"});
        QVERIFY(manager.sessions().isEmpty());
        QVERIFY(QFileInfo::exists(upperPath));
        QVERIFY(QFileInfo::exists(textPath));
        QVERIFY(QFileInfo::exists(backupPath));
        QVERIFY(!QFileInfo::exists(fileFor(real)));
    }

    void deleteRemovesTheFile() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession keep = makeSession("Java?", at(9));
        const InterviewSession drop = makeSession("Tell me about yourself", at(10));
        manager.saveSession(keep);
        manager.saveSession(drop);

        LogCapture log;
        manager.deleteSession(drop);
        // The log names the deleted session by its display name, here derived from 'Tell me about
        // yourself'.
        QCOMPARE(log.lines(), QStringList{"🗑️ Session deleted: General Interview"});
        QVERIFY(!QFileInfo::exists(fileFor(drop)));
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{keep.id});
    }

    void deleteOfMissingFileLogsAndKeepsList() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession session = makeSession("Java?", at(9));
        manager.saveSession(session);
        // Removing the file first makes the delete fail; the entry stays listed and no change is
        // signalled.
        QVERIFY(QFile::remove(fileFor(session)));
        QSignalSpy changed(&manager, &SessionManager::sessionsChanged);

        LogCapture log;
        manager.deleteSession(session);
        QCOMPARE(log.lines().size(), 1);
        const QString prefix = QStringLiteral("❌ Failed to delete session: ");
        QVERIFY2(log.lines().first().startsWith(prefix), qPrintable(log.lines().first()));
        // Each failure line must carry some error text after the prefix.
        QVERIFY(log.lines().first().size() > prefix.size());
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{session.id});
        QCOMPARE(changed.count(), 0);
    }

    void clearAllCountsRemovedFiles() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        for (int hour = 1; hour <= 3; ++hour)
            manager.saveSession(makeSession("Java?", at(hour)));
        QCOMPARE(manager.sessions().size(), 3);

        LogCapture log;
        manager.clearAllSessions();
        QCOMPARE(log.lines(), QStringList{"🗑️ All sessions cleared (3 files deleted)"});
        QVERIFY(folderEntries().isEmpty());
        QVERIFY(manager.sessions().isEmpty());

        // Clearing a folder that is already empty still logs, with a count of 0.
        log.clear();
        manager.clearAllSessions();
        QCOMPARE(log.lines(), QStringList{"🗑️ All sessions cleared (0 files deleted)"});
    }

    void clearAllOnMissingFolderLogsAndKeepsList() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        manager.saveSession(makeSession("Java?", at(9)));
        // With the folder gone, clear-all fails and the list keeps its entry instead of being
        // emptied.
        QVERIFY(QDir(sessionsFolder()).removeRecursively());

        LogCapture log;
        manager.clearAllSessions();
        QCOMPARE(log.lines().size(), 1);
        const QString prefix = QStringLiteral("❌ Failed to clear all sessions: ");
        QVERIFY2(log.lines().first().startsWith(prefix), qPrintable(log.lines().first()));
        QVERIFY(log.lines().first().size() > prefix.size());
        QCOMPARE(manager.sessions().size(), 1);
    }

    void rename_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain") << QStringLiteral("Onsite, round 2") << QStringLiteral("Onsite, round 2");
        // The manager stores the name exactly as given, surrounding spaces included.
        QTest::newRow("not trimmed") << QStringLiteral("  padded  ") << QStringLiteral("  padded  ");
        // An empty name is stored as a present but empty string, and the display name then falls
        // back to the derived one.
        QTest::newRow("empty brings back the default") << QString() << QStringLiteral("Java Interview");
        QTest::newRow("unicode") << QStringLiteral("Собеседование 🚀") << QStringLiteral("Собеседование 🚀");
    }

    void rename() {
        QFETCH(QString, newName);
        QFETCH(QString, shown);

        SessionManager manager;

        QVERIFY(loaded(manager));
        const InterviewSession session = makeSession("Java streams?", at(9));
        manager.saveSession(session);

        LogCapture log;
        manager.renameSession(session, newName);
        QCOMPARE(log.lines(), QStringList{"✏️ Session renamed to: " + newName});

        QCOMPARE(manager.sessions().size(), 1);
        const InterviewSession stored = manager.sessions().first();
        QVERIFY(stored.sessionName.has_value());
        QCOMPARE(*stored.sessionName, newName);
        QCOMPARE(stored.displayName(), shown);
        const QJsonObject object = QJsonDocument::fromJson(readFile(fileFor(session))).object();
        // The '<absent>' default would appear if the key were missing, so a match with an empty
        // newName proves an empty string was written.
        QCOMPARE(object.value("sessionName").toString(QStringLiteral("<absent>")), newName);
    }

    void renameWritesTheStoredRecordNotTheArgument() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession saved = makeSession("Java streams?", at(9));
        manager.saveSession(saved);

        InterviewSession stale = makeSession("Something else", at(20), {"CODING"});
        stale.id = saved.id;
        stale.questionCount = 99;
        // Only the argument's id is used: the stored question, count and time are kept, and only
        // the name changes.
        manager.renameSession(stale, QStringLiteral("Renamed"));

        const InterviewSession stored = manager.sessions().first();
        QCOMPARE(stored.questionCount, 1);
        QCOMPARE(stored.timestamp, at(9));
        QCOMPARE(stored.conversationHistory.first().question, QStringLiteral("Java streams?"));
        QCOMPARE(stored.displayName(), QStringLiteral("Renamed"));
    }

    void renameOfUnknownSessionDoesNothing() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession saved = makeSession("Java streams?", at(9));
        manager.saveSession(saved);
        const QByteArray before = readFile(fileFor(saved));
        const InterviewSession unknown = makeSession("Other", at(9));
        QSignalSpy changed(&manager, &SessionManager::sessionsChanged);

        LogCapture log;
        // An id the manager does not know leads to no log line, no signal and no write.
        manager.renameSession(unknown, QStringLiteral("Nope"));
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(folderEntries().size(), 1);
        QCOMPARE(readFile(fileFor(saved)), before);
    }

    void renameFailureLogsAndKeepsList() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession saved = makeSession("Java streams?", at(9));
        manager.saveSession(saved);
        // A folder where the file should be makes the write fail whoever runs the test.
        QVERIFY(QFile::remove(fileFor(saved)));
        QVERIFY(QDir().mkpath(fileFor(saved)));

        LogCapture log;
        manager.renameSession(saved, QStringLiteral("Renamed"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith("❌ Failed to rename session: "),
                 qPrintable(log.lines().first()));
        QCOMPARE(manager.sessions().size(), 1);
        // The failed write leaves the in-memory entry without a name.
        QVERIFY(!manager.sessions().first().sessionName.has_value());
    }

    void saveFailureLogsAndKeepsList() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        const InterviewSession first = makeSession("Java?", at(9));
        manager.saveSession(first);
        const InterviewSession blocked = makeSession("React?", at(10));
        // A directory at the target path makes this save fail.
        QVERIFY(QDir().mkpath(fileFor(blocked)));
        QSignalSpy changed(&manager, &SessionManager::sessionsChanged);

        LogCapture log;
        manager.saveSession(blocked);
        QCOMPARE(log.lines().size(), 1);
        const QString prefix = QStringLiteral("❌ Failed to save session: ");
        QVERIFY2(log.lines().first().startsWith(prefix), qPrintable(log.lines().first()));
        QVERIFY(log.lines().first().size() > prefix.size());
        QCOMPARE(idsOf(manager.sessions()), QList<QUuid>{first.id});
        QCOMPARE(changed.count(), 0);
    }

    void failedEncodingLeavesEarlierVersion() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        InterviewSession session = makeSession("Java?", at(9));
        manager.saveSession(session);
        const QByteArray before = readFile(fileFor(session));

        // An invalid timestamp makes encoding fail, so the earlier file and the listed entry both
        // keep the old version.
        session.timestamp = QDateTime();
        LogCapture log;
        manager.saveSession(session);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("❌ Failed to save session: "));
        QCOMPARE(readFile(fileFor(session)), before);
        QCOMPARE(manager.sessions().first().timestamp, at(9));
    }

    void writesLeaveNoTemporaryFiles() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        InterviewSession a = makeSession("Java?", at(9));
        const InterviewSession b = makeSession("React?", at(10));
        manager.saveSession(a);
        manager.saveSession(b);
        a.questionCount = 5;
        manager.saveSession(a);
        manager.renameSession(b, QStringLiteral("B"));

        // After two saves, an overwrite and a rename, only the two session files exist;
        // folderEntries includes hidden entries, so no temporary file is left behind.
        QStringList expected{SessionJson::uuidText(a.id) + ".json", SessionJson::uuidText(b.id) + ".json"};
        expected.sort();
        QCOMPARE(folderEntries(), expected);
        QCOMPARE(manager.sessions().size(), 2);
    }

    void folderRemovedWhileRunningIsRecreatedOnSave() {
        SessionManager manager;
        QVERIFY(loaded(manager));
        QVERIFY(QDir(sessionsFolder()).removeRecursively());
        const InterviewSession session = makeSession("Java?", at(9));
        manager.saveSession(session);
        QVERIFY(QFileInfo::exists(fileFor(session)));
        QCOMPARE(manager.sessions().size(), 1);
    }

    void uncreatableFolderGivesEmptyList() {
        // The data folder is a plain file, so nothing can be created beneath it.
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        const QString blocker = QDir::homePath() + "/not-a-folder";
        writeFile(blocker, "x");
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        // Restores the variable and removes the blocker however the test exits.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", previous);
            QFile::remove(blocker);
        });

        LogCapture log;
        SessionManager manager;
        QVERIFY(loaded(manager));
        // The path still follows XDG_DATA_HOME even though the folder cannot be created there.
        QCOMPARE(manager.sessionsDirectory(), blocker + "/ZazizeRU/Sessions");
        QVERIFY(manager.sessions().isEmpty());
        QVERIFY(log.lines().isEmpty()); // a folder that cannot be listed is not reported

        manager.saveSession(makeSession("Java?", at(9)));
        manager.clearAllSessions();
        manager.loadSessions();
        // The save and the clear-all each log one failure, while loadSessions on the unlistable
        // folder logs nothing and the list stays empty.
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(log.lines().at(0).startsWith("❌ Failed to save session: "));
        QVERIFY(log.lines().at(1).startsWith("❌ Failed to clear all sessions: "));
        QVERIFY(manager.sessions().isEmpty());
    }

    void explicitFolderIsUsed() {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/nested/Sessions";
        // A manager given its own folder creates any missing parents and does not use the default
        // location.
        SessionManager manager(folder);
        QVERIFY(loaded(manager));
        QVERIFY(QFileInfo(folder).isDir());
        const InterviewSession session = makeSession("Java?", at(9));
        manager.saveSession(session);
        QVERIFY(QFileInfo::exists(folder + "/" + SessionJson::uuidText(session.id) + ".json"));
        // The default folder either does not exist, since init removed it, or holds nothing.
        QVERIFY(!QFileInfo::exists(sessionsFolder()) || folderEntries().isEmpty());
    }
};

ZAZ_TEST_MAIN(TestSessionManager)
#include "TestSessionManager.moc"
