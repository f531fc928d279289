/*
 * Tests how ProfileManager loads, saves, resets and replaces a user profile kept as JSON bytes
 * under one QSettings key, and how an uploaded resume file flows through text extraction into that
 * profile. Settings are cleared before every test, and fresh managers are built to act as an app
 * restart. storedProfile reads the persisted JSON directly rather than asking the manager. Upload
 * tests drive the coroutine from uploadDefaultResume to completion with awaitTask, then check the
 * profile text, the error property, signals and log lines. Fixture files go into one temporary
 * directory shared by the whole test case.
 */
#include "context/DefaultResumeExtractor.h"
#include "context/ProfileManager.h"
#include "tests/context/ResumeFixtures.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Decodes the raw stored bytes, so tests see exactly what was persisted; a missing key or JSON
// that is not an object gives an empty QJsonObject.
QJsonObject storedProfile() {
    return QJsonDocument::fromJson(QSettings().value(ProfileManager::kStorageKey).toByteArray()).object();
}

// Message the user sees when extraction finds no readable text; both the upload-failure table and
// the hint-matching table compare against it.
const QString kImageOnlyMessage =
    QStringLiteral("This PDF has no readable text (likely image-based or designed in Canva/Figma).");

} // namespace

class TestProfileManager : public QObject {
    Q_OBJECT

private:
    // Created once for the test case and checked in initTestCase; tests reuse file names inside
    // it, so a later test may overwrite an earlier fixture.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs before every test function and every data row, so each one starts as a first launch
    // with no stored profile and no guide flags.
    void init() { QSettings().clear(); }

    void firstLaunchUsesDefaults() {
        zaz::test::LogCapture log;
        ProfileManager manager;
        // The capture is created before the manager because the load message is logged from the
        // constructor.
        QVERIFY(log.contains("📝 Using default profile"));
        QCOMPARE(manager.profile(), UserProfile::defaultProfile());
        QCOMPARE(manager.profile().preferredLanguage, QStringLiteral("Python"));
        QVERIFY(!manager.profile().name);
        QVERIFY(!manager.profile().resumeText);
        // Falling back to defaults does not persist them; only a setter or save() writes the key.
        QVERIFY(!QSettings().contains(ProfileManager::kStorageKey)); // nothing written back
        QVERIFY(!manager.neverShowAutoIntro());
        QVERIFY(!manager.neverShowHoldIntro());
        QVERIFY(!manager.neverShowCodingGuide());
    }

    void savedProfileLoadsInNewInstance() {
        {
            // This manager goes out of scope at the closing brace, before the second one is built,
            // which acts as a restart.
            ProfileManager manager;
            zaz::test::LogCapture log;
            manager.setName("Nira Tolan");
            manager.setPreferredLanguage("Go");
            // The pasted text is trimmed before storing: "  Ten years of Go.\n\n" becomes "Ten
            // years of Go.", 16 characters, the count checked after the restart. A true return
            // means the resume was accepted.
            QVERIFY(manager.savePastedResume("  Ten years of Go.\n\n"));
            QVERIFY(log.contains("💾 Profile saved: Go"));
        }
        zaz::test::LogCapture log;
        ProfileManager restarted;
        QVERIFY(log.contains("✅ Profile loaded: Go"));
        QCOMPARE(restarted.profile().name, std::optional<QString>("Nira Tolan"));
        QCOMPARE(restarted.profile().resumeText, std::optional<QString>("Ten years of Go."));
        // name and resumeCharacterCount are also readable as Qt properties, the path the UI binds
        // to.
        QCOMPARE(restarted.property("name").toString(), QStringLiteral("Nira Tolan"));
        QCOMPARE(restarted.property("resumeCharacterCount").toInt(), 16);
    }

    void storedAsJsonBytes() {
        ProfileManager manager;
        manager.setPreferredLanguage("Rust");
        const QVariant stored = QSettings().value(ProfileManager::kStorageKey);
        // Kept as a QByteArray holding JSON, not as a string or a QVariantMap.
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        // A setter saves at once, and unset optional fields are left out of the JSON rather than
        // written as null, so only preferredLanguage appears.
        QCOMPARE(storedProfile(), QJsonObject({{"preferredLanguage", "Rust"}}));
    }

    void clearingTheNameRemovesTheKey() {
        ProfileManager manager;
        manager.setName("Nira");
        QCOMPARE(storedProfile().value("name").toString(), QStringLiteral("Nira"));
        // An empty name counts as no name: the optional becomes empty and the key leaves the
        // stored JSON, while the other fields stay.
        manager.setName("");
        QVERIFY(!manager.profile().name);
        QVERIFY(!storedProfile().contains("name"));
        QVERIFY(storedProfile().contains("preferredLanguage"));
    }

    // Each row is a stored value the loader must reject: invalid JSON, a non-object top level, a
    // missing or non-string language, a non-string name, or a QVariant that is not bytes at all.
    void corruptStoredDataFallsBackToDefault_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("not json") << QVariant(QByteArray("{broken"));
        QTest::newRow("json array") << QVariant(QByteArray(R"(["Python"])"));
        QTest::newRow("language missing") << QVariant(QByteArray(R"({"name": "A"})"));
        QTest::newRow("language not a string") << QVariant(QByteArray(R"({"preferredLanguage": 3})"));
        QTest::newRow("name not a string")
            << QVariant(QByteArray(R"({"preferredLanguage": "Go", "name": 5})"));
        QTest::newRow("stored as a list") << QVariant(QStringList{"a", "b"});
    }

    void corruptStoredDataFallsBackToDefault() {
        QFETCH(QVariant, stored);
        QSettings().setValue(ProfileManager::kStorageKey, stored);
        zaz::test::LogCapture log;
        ProfileManager manager;
        QVERIFY(log.contains("📝 Using default profile"));
        QCOMPARE(manager.profile(), UserProfile::defaultProfile());
        // The bad entry stays until the next save replaces it.
        QCOMPARE(QSettings().value(ProfileManager::kStorageKey), stored);
        // An explicit save writes the defaults over the rejected entry.
        manager.save();
        QCOMPARE(storedProfile(), QJsonObject({{"preferredLanguage", "Python"}}));
    }

    // JSON null for an optional field decodes as absent, whereas the number in the "name not a
    // string" row rejects the whole profile.
    void nullOptionalFieldsDecode() {
        QSettings().setValue(
            ProfileManager::kStorageKey,
            QByteArray(R"({"preferredLanguage": "Swift", "name": null, "resumeText": null})"));
        ProfileManager manager;
        QCOMPARE(manager.profile().preferredLanguage, QStringLiteral("Swift"));
        QVERIFY(!manager.profile().name);
        QVERIFY(!manager.profile().resumeText);
    }

    // Reset puts back the default profile, removes the stored key and emits profileChanged once,
    // but keeps the guide flags set before it.
    void resetRestoresDefaultsButNotGuideFlags() {
        ProfileManager manager;
        manager.setName("Nira");
        manager.setNeverShowAutoIntro(true);
        manager.setNeverShowCodingGuide(true);
        zaz::test::LogCapture log;
        // The spy is attached after the setters, so it counts only the emission from reset().
        QSignalSpy changed(&manager, &ProfileManager::profileChanged);
        manager.reset();
        QVERIFY(log.contains("🔄 Profile reset to defaults"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager.profile(), UserProfile::defaultProfile());
        QVERIFY(!QSettings().contains(ProfileManager::kStorageKey));
        QVERIFY(manager.neverShowAutoIntro());
        QVERIFY(manager.neverShowCodingGuide());
    }

    // resetModeInstructions clears all three guide flags with a single guideFlagsChanged and
    // leaves the stored profile as it was.
    void resetModeInstructionsLeavesProfile() {
        ProfileManager manager;
        manager.setPreferredLanguage("Java");
        manager.setNeverShowAutoIntro(true);
        manager.setNeverShowHoldIntro(true);
        manager.setNeverShowCodingGuide(true);
        // Guide flags are separate top-level QSettings keys, outside the JSON profile.
        QCOMPARE(QSettings().value("neverShowHoldIntro").toBool(), true);
        QSignalSpy flags(&manager, &ProfileManager::guideFlagsChanged);
        manager.resetModeInstructions();
        QCOMPARE(flags.count(), 1);
        QVERIFY(!manager.neverShowAutoIntro());
        QVERIFY(!manager.neverShowHoldIntro());
        QVERIFY(!manager.neverShowCodingGuide());
        QCOMPARE(QSettings().value("neverShowAutoIntro").toBool(), false);
        QCOMPARE(storedProfile().value("preferredLanguage").toString(), QStringLiteral("Java"));
    }

    // The whole list is compared, so the menu order is part of what is checked.
    void languageMenu() {
        QCOMPARE(ProfileManager::languages(),
                 QStringList({"Python", "JavaScript", "TypeScript", "Java", "C++", "Go", "Rust", "Swift"}));
    }

    // A paste with only whitespace is refused: it returns false, emits nothing and keeps the
    // earlier text.
    void blankPasteChangesNothing() {
        ProfileManager manager;
        QVERIFY(manager.savePastedResume("Old resume"));
        QSignalSpy changed(&manager, &ProfileManager::profileChanged);
        QVERIFY(!manager.savePastedResume("\n\n   \n"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(manager.profile().resumeText, std::optional<QString>("Old resume"));
    }

    void removingResumeClearsError() {
        ProfileManager manager;
        QVERIFY(manager.savePastedResume("Old resume"));
        // The .pages file is never written; the upload still ends with resumeError set, because
        // that extension is unsupported.
        zaz::test::awaitTask(manager.uploadDefaultResume(path("resume.pages")));
        QVERIFY(manager.resumeError());
        // Removing clears the text, the error and the stored resumeText key together.
        manager.removeDefaultResume();
        QVERIFY(!manager.profile().resumeText);
        QVERIFY(!manager.resumeError());
        QVERIFY(!storedProfile().contains("resumeText"));
    }

    // Expected stored text per format. Only the PDF result is trimmed: the reader gives "\nJane
    // Roe Engineer\n\n" for pages "", text, "", which becomes "Jane Roe Engineer", while the txt
    // row keeps its leading spaces and final line feed, and docx keeps its tab and line feed.
    void uploadReadsEveryFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("txt kept as is") << "resume.txt"
                                        << "  Jane Roe\nEngineer\n";
        QTest::newRow("pdf trimmed") << "resume.pdf"
                                     << "Jane Roe Engineer";
        QTest::newRow("upper-case PDF") << "RESUME.PDF"
                                        << "Jane Roe Engineer";
        QTest::newRow("docx") << "resume.docx"
                              << "Jane Roe\tEngineer\n";
        QTest::newRow("rtf") << "resume.rtf"
                             << "Jane Roe\nEngineer\n";
    }

    void uploadReadsEveryFormat() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString file = path(name);
        // section('.', -1) takes what follows the last dot, and lowercasing lets "RESUME.PDF" pick
        // the PDF fixture.
        const QString extension = name.section('.', -1).toLower();
        if (extension == "pdf")
            QVERIFY(fixtures::writePdf(file, {QString(), "Jane Roe Engineer", QString()}));
        else if (extension == "docx")
            QVERIFY(fixtures::writeDocx(
                file, "<w:p><w:r><w:t>Jane Roe</w:t><w:tab/><w:t>Engineer</w:t></w:r></w:p>"));
        else if (extension == "rtf")
            QVERIFY(fixtures::writeBytes(file, "{\\rtf1 Jane Roe\\par Engineer\\par}"));
        else
            QVERIFY(fixtures::writeBytes(file, expected.toUtf8()));

        ProfileManager manager;
        zaz::test::LogCapture log;
        // Awaiting the task runs the whole extraction before any checks.
        zaz::test::awaitTask(manager.uploadDefaultResume(file));
        QVERIFY2(!manager.resumeError(), qPrintable(manager.resumeError().value_or(QString())));
        QCOMPARE(manager.profile().resumeText, std::optional<QString>(expected));
        // expected.size() matches the logged count here only because every row is plain ASCII.
        QVERIFY(log.contains(QStringLiteral("✅ Default resume saved: %1 characters").arg(expected.size())));
        QCOMPARE(storedProfile().value("resumeText").toString(), expected);
        QVERIFY(!manager.isExtractingResume());
    }

    void uploadFailureKeepsResume_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // "<pdf:image>" writes an image-only PDF
        QTest::addColumn<QString>("error");
        // The "<pdf:image>" marker makes the test write a PDF of two empty pages instead of raw
        // bytes.
        QTest::newRow("image-only pdf") << "scan.pdf" << QByteArray("<pdf:image>") << kImageOnlyMessage;
        QTest::newRow("broken pdf") << "broken.pdf" << QByteArray("junk bytes") << "Could not open PDF";
        QTest::newRow("password pdf")
            << "locked.pdf" << fixtures::passwordProtectedPdf() << "Could not open PDF";
        QTest::newRow("pages") << "resume.pages" << QByteArray("x") << "Unsupported file type: pages";
        // Unsupported extensions are reported in lower case: "resume.ODT" gives "odt".
        QTest::newRow("upper-case unsupported")
            << "resume.ODT" << QByteArray("x") << "Unsupported file type: odt";
        QTest::newRow("docx not a zip") << "resume.docx" << QByteArray("x") << "Could not read DOCX file";
        QTest::newRow("rtf junk") << "resume.rtf" << QByteArray("x") << "Could not read RTF file";
        QTest::newRow("doc without converter")
            << "resume.doc" << QByteArray(64, '\0') << "Could not read DOC file";
    }

    void uploadFailureKeepsResume() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString file = path(name);
        if (bytes == "<pdf:image>")
            QVERIFY(fixtures::writePdf(file, {QString(), QString()}));
        else
            QVERIFY(fixtures::writeBytes(file, bytes));

        ProfileManager manager;
        ResumeTextReader::Options options;
        // Set for every row, though only the .doc row runs a converter.
        options.docConverter = QStringLiteral("zaz-missing-antiword");
        manager.setResumeReaderOptions(options);
        // A resume is stored first so the test can show that a failed upload leaves it in place.
        QVERIFY(manager.savePastedResume("Previous resume"));
        zaz::test::LogCapture log;
        QSignalSpy errors(&manager, &ProfileManager::resumeErrorChanged);
        zaz::test::awaitTask(manager.uploadDefaultResume(file));
        QCOMPARE(manager.resumeError(), std::optional<QString>(error));
        QCOMPARE(manager.property("resumeError").toString(), error);
        // Exactly one resumeErrorChanged per failed upload.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(manager.profile().resumeText, std::optional<QString>("Previous resume"));
        QVERIFY(log.anyContains("❌ Resume extraction error: "));
        QVERIFY(!manager.isExtractingResume());
    }

    void hugeUploadIsRefused() {
        QFile file(path("huge.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resizing to one byte over the limit makes a file just too large without writing its
        // contents.
        QVERIFY(file.resize(ResumeTextReader::kDefaultMaxFileBytes + 1));
        file.close();
        ProfileManager manager;
        zaz::test::awaitTask(manager.uploadDefaultResume(path("huge.txt")));
        QVERIFY(manager.resumeError());
        QVERIFY2(manager.resumeError()->contains("too large"), qPrintable(*manager.resumeError()));
        // Nothing was stored before, and the refused upload stores nothing.
        QVERIFY(!manager.profile().resumeText);
    }

    void cancelledUploadKeepsTheResume() {
        ProfileManager manager;
        QVERIFY(manager.savePastedResume(QStringLiteral("Old resume")));
        // Every page blank: without the cancel, all 120 000 would be read.
        QVERIFY(fixtures::writeBytes(path("blank.pdf"), fixtures::manyPagePdf(120'000, QByteArray())));
        zaz::test::LogCapture log;
        QCoro::Task<> upload = manager.uploadDefaultResume(path("blank.pdf"));
        // The flag is already true when uploadDefaultResume returns, before the task is awaited.
        QVERIFY(manager.isExtractingResume());
        manager.cancelDefaultResumeUpload();
        // Cancelling clears the flag at once, without waiting for the reading to stop.
        QVERIFY(!manager.isExtractingResume());
        // The task still has to be awaited so the coroutine finishes; a cancelled upload keeps the
        // old resume and sets no error.
        zaz::test::awaitTask(std::move(upload));
        QCOMPARE(manager.profile().resumeText, std::optional<QString>("Old resume"));
        QVERIFY(!manager.resumeError());
        QVERIFY(log.contains(QStringLiteral("🛑 Default resume upload cancelled")));
    }

    // The second upload starts while the first is still reading 120 000 blank pages; after both
    // finish, the newer text is what remains and no error is left.
    void newerUploadWins() {
        ProfileManager manager;
        QVERIFY(fixtures::writeBytes(path("blank.pdf"), fixtures::manyPagePdf(120'000, QByteArray())));
        QVERIFY(fixtures::writeBytes(path("newer.txt"), "Newer resume"));
        QCoro::Task<> first = manager.uploadDefaultResume(path("blank.pdf"));
        zaz::test::awaitTask(manager.uploadDefaultResume(path("newer.txt")));
        zaz::test::awaitTask(std::move(first));
        QCOMPARE(manager.profile().resumeText, std::optional<QString>("Newer resume"));
        QVERIFY(!manager.resumeError());
        QVERIFY(!manager.isExtractingResume());
    }

    void charactersCountAsPeopleCountThem() {
        // A flag, a family and a letter with its accent: 3 characters in 17 UTF-16 units.
        const QString text =
            QStringLiteral("\U0001F1FA\U0001F1E6\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301");
        ProfileManager manager;
        QVERIFY(fixtures::writeBytes(path("short.txt"), text.toUtf8()));
        zaz::test::LogCapture log;
        zaz::test::awaitTask(manager.uploadDefaultResume(path("short.txt")));
        QCOMPARE(manager.profile().resumeText, std::optional<QString>(text));
        // The count is of user-perceived characters, 3, not QString::size(), which is 17 here.
        QCOMPARE(manager.resumeCharacterCount(), 3);
        QVERIFY(log.contains(QStringLiteral("✅ Default resume saved: 3 characters")));
    }

    // A later successful upload clears the error left by an earlier failed one.
    void successfulUploadClearsError() {
        ProfileManager manager;
        zaz::test::awaitTask(manager.uploadDefaultResume(path("resume.pages")));
        QVERIFY(manager.resumeError());
        QVERIFY(fixtures::writeBytes(path("ok.txt"), "Resume"));
        zaz::test::awaitTask(manager.uploadDefaultResume(path("ok.txt")));
        QVERIFY(!manager.resumeError());
        QCOMPARE(manager.profile().resumeText, std::optional<QString>("Resume"));
    }

    // userMessage swaps in the image-only message when the description contains "empty" or
    // "unreadable" in lower case; "EMPTY" and unrelated text pass through unchanged.
    void imageOnlyHintMatchesOnlyItsWords_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "PDF appears to be empty or unreadable" << kImageOnlyMessage;
        QTest::newRow("unreadable") << "page unreadable" << kImageOnlyMessage;
        QTest::newRow("case-sensitive") << "EMPTY"
                                        << "EMPTY";
        QTest::newRow("other") << "Could not open PDF"
                               << "Could not open PDF";
    }

    void imageOnlyHintMatchesOnlyItsWords() {
        QFETCH(QString, description);
        QFETCH(QString, shown);
        QCOMPARE(DefaultResumeExtractor::userMessage(description), shown);
    }
};

ZAZ_TEST_GUI_MAIN(TestProfileManager)
#include "TestProfileManager.moc"
