/*
 * Unit tests for the Add Context panel model, each run against a fresh InterviewContext and
 * ProfileManager that read and write the application's QSettings. init clears the settings and
 * builds the three objects. Tests then either drive the model directly (typing, folding the panel,
 * saving, clearing) or change the stores underneath and check that the model's derived text
 * follows. A stored resume is injected by writing the store's settings entry and rebuilding all
 * three objects, so the new store reads it back when it is constructed. The model holds raw
 * pointers to both stores, so it is always destroyed before them.
 */
#include "context/InterviewContext.h"
#include "context/ProfileManager.h"
#include "engine/AddContextModel.h"
#include "tests/context/ResumeFixtures.h"
#include "tests/support/TestMain.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

// The Add Context panel over the real context store and profile (kept in the isolated settings).
class TestAddContextModel : public QObject {
    Q_OBJECT

private slots:
    // Clearing first means no manual context, parsed resume or pasted resume from an earlier test
    // reaches the new stores.
    void init() {
        QSettings().clear();
        makeModel();
    }
    // The model goes before the stores it points at; the other order would leave it holding
    // dangling pointers while it is torn down.
    void cleanup() {
        m_model.reset();
        m_profile.reset();
        m_context.reset();
    }

    void typingAndUndoingTogglesUnsavedMarker() {
        m_context->saveManualContext(QStringLiteral("Saved notes"));
        // loadFromStore makes "Saved notes" the baseline: the unsaved flag and marker compare the
        // editor text with it, so adding one character sets them and removing it clears them
        // again.
        m_model->loadFromStore();
        QVERIFY(!m_model->hasUnsavedContextChanges());
        QVERIFY(m_model->unsavedMarker().isEmpty());
        m_model->setManualContext(QStringLiteral("Saved notes!"));
        QVERIFY(m_model->hasUnsavedContextChanges());
        QCOMPARE(m_model->unsavedMarker(), QStringLiteral("⚠ Unsaved"));
        m_model->setManualContext(QStringLiteral("Saved notes"));
        QVERIFY(!m_model->hasUnsavedContextChanges());
        // Exact comparison: a trailing blank is a change.
        m_model->setManualContext(QStringLiteral("Saved notes "));
        QVERIFY(m_model->hasUnsavedContextChanges());
    }

    // Each row sets up the three possible sources and names the source key and line the model must
    // report. Together the rows show the precedence: the Add Context store (manual text or a
    // resume) beats the pasted resume from Settings, which beats nothing.
    void sourceLine_data() {
        QTest::addColumn<bool>("resume");
        QTest::addColumn<QString>("manual");
        QTest::addColumn<QString>("settingsResume");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing") << false << QString() << QString() << "none"
                                 << "No context added yet";
        QTest::newRow("settings resume only") << false << QString() << "Ten years of Go"
                                              << "settings"
                                              << "Using default from Settings";
        QTest::newRow("manual text") << false << "JD: platform" << QString() << "add-context"
                                     << "Source: Add Context";
        QTest::newRow("manual text wins over settings") << false << "JD: platform"
                                                        << "Ten years of Go"
                                                        << "add-context"
                                                        << "Source: Add Context";
        QTest::newRow("resume") << true << QString() << "Ten years of Go"
                                << "add-context"
                                << "Source: Add Context";
    }

    void sourceLine() {
        QFETCH(bool, resume);
        QFETCH(QString, manual);
        QFETCH(QString, settingsResume);
        QFETCH(QString, source);
        QFETCH(QString, line);
        // The resume goes in first because storeResume rebuilds the model and both stores; the
        // saves below then land in the new ones.
        if (resume)
            storeResume(QVariantMap{{QStringLiteral("techStack"), QStringList{QStringLiteral("Go")}}});
        if (!manual.isEmpty())
            m_context->saveManualContext(manual);
        if (!settingsResume.isEmpty())
            QVERIFY(m_profile->savePastedResume(settingsResume));
        // Nothing tells the model to reload between the saves above and these checks.
        QCOMPARE(m_model->activeContextSource(), source);
        QCOMPARE(m_model->sourceLine(), line);
    }

    void sourceFollowsTheStores() {
        // At least one signal rather than exactly one: the test only requires that a pasted resume
        // is announced.
        QSignalSpy changed(m_model.get(), &AddContextModel::sourceChanged);
        QVERIFY(m_profile->savePastedResume(QStringLiteral("Ten years of Go")));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m_model->sourceLine(), QStringLiteral("Using default from Settings"));
        m_context->saveManualContext(QStringLiteral("Notes"));
        QCOMPARE(m_model->sourceLine(), QStringLiteral("Source: Add Context"));
    }

    void resumeLine_data() {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        // Four entries in the stack but only three in the expected summary: Kotlin is dropped.
        // Without a name the line reads "Uploaded", and without years the summary is the stack
        // alone.
        const QStringList stack{QStringLiteral("Swift"), QStringLiteral("Go"), QStringLiteral("SQL"),
                                QStringLiteral("Kotlin")};
        QTest::newRow("name and years")
            << QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada Lovelace")},
                           {QStringLiteral("yearsOfExperience"), 7},
                           {QStringLiteral("techStack"), stack}}
            << "✓ Resume: Ada Lovelace"
            << "7 years exp • Swift, Go, SQL";
        QTest::newRow("no name, no years")
            << QVariantMap{{QStringLiteral("techStack"), QStringList{QStringLiteral("Rust")}}}
            << "✓ Resume: Uploaded"
            << "Rust";
    }

    void resumeLine() {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        // A fresh model has no resume, so this check shows the line below comes only from the
        // stored fields.
        QVERIFY(m_model->resumeLine().isEmpty());
        storeResume(fields);
        QVERIFY(m_model->hasResume());
        QCOMPARE(m_model->resumeLine(), line);
        QCOMPARE(m_model->resumeSummary(), summary);
        // Removing through the model clears both the resume flag and its line.
        m_model->removeResume();
        QVERIFY(!m_model->hasResume());
        QVERIFY(m_model->resumeLine().isEmpty());
    }

    void saveStoresAndShowsReadyForAWhile() {
        // 50 ms instead of the 3 s default, so QTRY_VERIFY sees the flag drop well within its
        // wait.
        m_model->setReadyAnimationDuration(std::chrono::milliseconds(50));
        m_model->setContextExpanded(true);
        m_model->setManualContext(QStringLiteral("  Senior role, Kotlin  \n"));
        m_model->saveContext();
        // Only the trimmed stored text is compared, so the check holds whether or not the store
        // keeps the surrounding spaces and newline.
        QCOMPARE(m_context->manualContext()->freeformContext.trimmed(),
                 QStringLiteral("Senior role, Kotlin"));
        QVERIFY(!m_model->hasUnsavedContextChanges());
        QVERIFY(!m_model->isContextExpanded());
        // The flag is checked on right after saving and off later, showing it lasts for a while
        // rather than never appearing.
        QVERIFY(m_model->showContextReadyAnimation());
        QTRY_VERIFY(!m_model->showContextReadyAnimation());
    }

    void readyFlagLastsThreeSecondsByDefault() {
        QCOMPARE(m_model->readyAnimationDuration(), std::chrono::milliseconds(3000));
        QCOMPARE(AddContextModel::kContextReadyText, QStringLiteral("AI knows everything about you now! ✨"));
    }

    void savingBlanksStoresNothing() {
        // Spaces, a newline and a tab only: saving stores nothing, the store reports no context,
        // and the editor still counts as saved.
        m_model->setManualContext(QStringLiteral("   \n\t"));
        m_model->saveContext();
        QVERIFY(!m_context->manualContext().has_value());
        QVERIFY(!m_context->hasContext());
        QVERIFY(!m_model->hasUnsavedContextChanges());
    }

    void closingWithUnsavedChangesAsks() {
        m_context->saveManualContext(QStringLiteral("Stored"));
        m_model->loadFromStore();
        m_model->toggleExpanded();
        QVERIFY(m_model->isContextExpanded());
        m_model->setManualContext(QStringLiteral("Edited"));

        // Folding while the text differs from the stored text does not fold: it raises the dialog
        // and leaves the panel open.
        m_model->toggleExpanded();
        QVERIFY(m_model->showUnsavedChangesDialog());
        QVERIFY(m_model->isContextExpanded());
        // Cancel only closes the dialog; the edited text stays in the editor.
        m_model->cancelUnsavedChanges();
        QVERIFY(!m_model->showUnsavedChangesDialog());
        QCOMPARE(m_model->manualContext(), QStringLiteral("Edited"));

        m_model->toggleExpanded();
        // Discard puts the stored text back and leaves the store untouched.
        m_model->discardChanges();
        QVERIFY(!m_model->showUnsavedChangesDialog());
        QCOMPARE(m_model->manualContext(), QStringLiteral("Stored"));
        QVERIFY(!m_model->hasUnsavedContextChanges());
        QCOMPARE(m_context->manualContext()->freeformContext, QStringLiteral("Stored"));

        m_model->toggleExpanded();
        m_model->setManualContext(QStringLiteral("Edited again"));
        m_model->toggleExpanded();
        // Save and close writes the edit, folds the panel and makes the edit the new baseline.
        m_model->saveAndClose();
        QVERIFY(!m_model->showUnsavedChangesDialog());
        QVERIFY(!m_model->isContextExpanded());
        QCOMPARE(m_context->manualContext()->freeformContext, QStringLiteral("Edited again"));
        QCOMPARE(m_model->originalManualContext(), QStringLiteral("Edited again"));
    }

    void closingWithoutChangesJustCloses() {
        // With no edit between opening and folding, the second toggle folds at once.
        m_model->toggleExpanded();
        m_model->toggleExpanded();
        QVERIFY(!m_model->isContextExpanded());
        QVERIFY(!m_model->showUnsavedChangesDialog());
    }

    void clearAllEmptiesEverything() {
        // The resume is stored before the notes because storeResume rebuilds the stores;
        // loadFromStore then puts the notes into the editor, so clearing has editor text to empty
        // as well.
        storeResume(QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada")}});
        m_context->saveManualContext(QStringLiteral("Notes"));
        m_model->loadFromStore();
        m_model->requestClearAll();
        QVERIFY(m_model->showClearAllContextConfirmation());
        // Cancelling leaves both the resume and the notes stored.
        m_model->cancelClearAll();
        QVERIFY(m_context->hasContext());
        m_model->requestClearAll();
        // Confirming empties the store, the editor and its baseline, and the source falls back to
        // none.
        m_model->confirmClearAll();
        QVERIFY(!m_model->showClearAllContextConfirmation());
        QVERIFY(!m_context->hasContext());
        QVERIFY(m_model->manualContext().isEmpty());
        QVERIFY(m_model->originalManualContext().isEmpty());
        QCOMPARE(m_model->sourceLine(), QStringLiteral("No context added yet"));
    }

    void closingThePanelEndsARunningImport() {
        QTemporaryDir dir;
        const QString blank = dir.filePath(QStringLiteral("blank.pdf"));
        // 120 000 blank pages: without the cancel, every one of them would be read.
        QVERIFY(fixtures::writeBytes(blank, fixtures::manyPagePdf(120'000, QByteArray())));

        // The panel is opened first so that folding it is what ends the import.
        m_model->setContextExpanded(true);
        m_model->uploadResume(QUrl::fromLocalFile(blank));
        QVERIFY(m_model->isProcessingResume());
        QCOMPARE(m_model->uploadButtonText(), QStringLiteral("Processing resume..."));
        // No waiting between the fold and these checks: the processing flag and button text must
        // be back at once, and the cancelled import reports no error.
        m_model->toggleExpanded();
        QVERIFY(!m_model->isContextExpanded());
        QVERIFY(!m_model->isProcessingResume());
        QCOMPARE(m_model->uploadButtonText(), QStringLiteral("Upload Resume (PDF/DOCX/TXT)"));
        QVERIFY(!m_context->errorMessage());
    }

    void dialogOffersEveryReadableFormat() {
        const QStringList filters = m_model->resumeNameFilters();
        // Every pattern must be in the first filter, the one the dialog offers by default.
        for (const char* pattern : {"*.pdf", "*.txt", "*.rtf", "*.docx", "*.doc"})
            QVERIFY2(filters.first().contains(QLatin1String(pattern)), pattern);
    }

    void uploadButtonText() {
        QCOMPARE(m_model->uploadButtonText(), QStringLiteral("Upload Resume (PDF/DOCX/TXT)"));
        QVERIFY(!m_model->isProcessingResume());
    }

private:
    void makeModel() {
        // The model is dropped before the stores it points at are replaced.
        m_model.reset();
        m_context = std::make_unique<InterviewContext>(nullptr);
        m_profile = std::make_unique<ProfileManager>();
        m_model = std::make_unique<AddContextModel>(m_context.get(), m_profile.get());
    }

    // A parsed resume as the store keeps it; a new store reads it back.
    void storeResume(QVariantMap fields) {
        // The fields are merged into whatever the store already saved under its key, so a manual
        // context stored earlier stays next to the resume.
        fields.insert(QStringLiteral("compactSummary"), QStringLiteral("summary"));
        QVariantMap entry = QSettings().value(InterviewContext::kStorageKey).toMap();
        entry.insert(QStringLiteral("resume"), fields);
        QSettings().setValue(InterviewContext::kStorageKey, entry);
        // Rebuilding is what makes the resume visible, since the new store reads it from the
        // settings.
        makeModel();
    }

    std::unique_ptr<InterviewContext> m_context;
    std::unique_ptr<ProfileManager> m_profile;
    std::unique_ptr<AddContextModel> m_model;
};

ZAZ_TEST_MAIN(TestAddContextModel)
#include "TestAddContextModel.moc"
