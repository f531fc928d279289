/*
 * Tests ModeTexts, the functions that turn a listening state into the overlay's texts, and
 * InterviewController::formatTime. Line counting, per-mode status, buttons and banners, and the
 * start and screenshot labels are table-checked in English. One test installs a translator that
 * answers only the ModeTexts context to show the texts go through Qt translation, keeping their
 * placeholders and falling back to the source words.
 */
#include "engine/InterviewController.h"
#include "engine/ModeTexts.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <QTranslator>

namespace {

// Answers the overlay's texts in another language; everything else stays as it is.
class OverlayTranslator : public QTranslator {
public:
    // Reports itself as non-empty, since it loads no file yet still answers.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        // Other contexts go to the base, which has nothing loaded.
        if (qstrcmp(context, "ModeTexts") != 0)
            return QTranslator::translate(context, sourceText, disambiguation, n);
        // Keys are source texts, and "%1" stays in each translation so the count is still filled
        // in, e.g. "MODE CODE - 2 en attente".
        static const QHash<QByteArray, QString> words{
            {"CODING MODE - %1 buffered", QStringLiteral("MODE CODE - %1 en attente")},
            {"1 Screenshot", QStringLiteral("1 capture")},
            {"%1 Screenshots", QStringLiteral("%1 captures")},
        };
        // QHash::value gives a null QString for an unknown key, and a null result makes Qt use the
        // source text.
        return words.value(sourceText);
    }
};

} // namespace

// The overlay's texts for the listening state and the entry time stamps.
class TestModeTexts : public QObject {
    Q_OBJECT

private slots:
    // Only non-blank lines count, so "\n  \n\t\nOne\n\n" gives 1 and two sentences on one line
    // count once.
    void questionCount_data() {
        QTest::addColumn<QString>("buffer");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("two sentences on two lines") << "Reverse a string.\nThen sort it.\n" << 2;
        QTest::newRow("blank lines are not questions") << "\n  \n\t\nOne\n\n" << 1;
        QTest::newRow("no final line feed") << "One\nTwo" << 2;
        QTest::newRow("one long line") << "Reverse a string. Then sort it." << 1;
    }

    void questionCount() {
        QFETCH(QString, buffer);
        QFETCH(int, count);
        QCOMPARE(ModeTexts::codingBufferQuestionCount(buffer), count);
    }

    // In AUTO a kept buffer of 3 changes nothing; the count only shows in CODING, where 0 gives
    // "Ready" and "SEND TO AI" and 2 gives "2 buffered" and "SEND (2)". HOLD turns the HOLD button
    // into RESUME, and its banner depends on the lock.
    void modeTexts_data() {
        QTest::addColumn<ListeningMode>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("codingLabel");
        QTest::addColumn<QString>("holdLabel");
        QTest::addColumn<QString>("banner");
        QTest::newRow("auto") << ListeningMode::Auto << 0 << false << "AUTO MODE - Listening"
                              << "CODING"
                              << "HOLD"
                              << "";
        QTest::newRow("auto with a kept buffer")
            << ListeningMode::Auto << 3 << false << "AUTO MODE - Listening"
            << "CODING"
            << "HOLD"
            << "";
        QTest::newRow("hold waiting") << ListeningMode::Hold << 0 << false << "HOLD MODE - Muted"
                                      << "CODING"
                                      << "RESUME"
                                      << "MIC MUTED - Click HOLD again to capture";
        QTest::newRow("hold locked") << ListeningMode::Hold << 0 << true << "HOLD MODE - Muted"
                                     << "CODING"
                                     << "RESUME"
                                     << "LOCKED - Answer processing...";
        QTest::newRow("coding empty") << ListeningMode::Coding << 0 << false << "CODING MODE - Ready"
                                      << "🚀 SEND TO AI"
                                      << "HOLD"
                                      << "";
        QTest::newRow("coding two") << ListeningMode::Coding << 2 << false << "CODING MODE - 2 buffered"
                                    << "🚀 SEND (2)"
                                    << "HOLD"
                                    << "";
    }

    void modeTexts() {
        QFETCH(ListeningMode, mode);
        QFETCH(int, count);
        QFETCH(bool, locked);
        QFETCH(QString, status);
        QFETCH(QString, codingLabel);
        QFETCH(QString, holdLabel);
        QFETCH(QString, banner);
        QCOMPARE(ModeTexts::statusLine(mode, count), status);
        QCOMPARE(ModeTexts::codingButtonLabel(mode, count), codingLabel);
        QCOMPARE(ModeTexts::holdButtonLabel(mode), holdLabel);
        QCOMPARE(ModeTexts::modeBanner(mode, locked), banner);
    }

    // The start label reads Start for (false, false), Stop for (true, false) and Starting for
    // (true, true); screenshot labels go 0 → "Add Screenshot", 1 → singular, 3 → plural.
    void buttonTexts() {
        QCOMPARE(ModeTexts::startButtonLabel(false, false), QStringLiteral("Start Copilot"));
        // A start runs while the session already counts as live.
        QCOMPARE(ModeTexts::startButtonLabel(true, true), QStringLiteral("Starting..."));
        QCOMPARE(ModeTexts::startButtonLabel(true, false), QStringLiteral("Stop Copilot"));
        QCOMPARE(ModeTexts::screenshotButtonLabel(0), QStringLiteral("Add Screenshot"));
        QCOMPARE(ModeTexts::screenshotButtonLabel(1), QStringLiteral("1 Screenshot"));
        QCOMPARE(ModeTexts::screenshotButtonLabel(3), QStringLiteral("3 Screenshots"));
    }

    void textsComeFromTheTranslator() {
        OverlayTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // The scope guard removes the translator even when a QCOMPARE returns early.
        const auto removed = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        QCOMPARE(ModeTexts::statusLine(ListeningMode::Coding, 2), QStringLiteral("MODE CODE - 2 en attente"));
        QCOMPARE(ModeTexts::screenshotButtonLabel(1), QStringLiteral("1 capture"));
        QCOMPARE(ModeTexts::screenshotButtonLabel(4), QStringLiteral("4 captures"));
        // A text the translation lacks keeps its own words.
        QCOMPARE(ModeTexts::startButtonLabel(false, false), QStringLiteral("Start Copilot"));
    }

    // A 12-hour clock with no leading zero: 0:00 gives "12:00 AM" and 12:30 gives "12:30 PM".
    void formatTime_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << QTime(15, 5) << "3:05 PM";
        QTest::newRow("morning") << QTime(9, 41) << "9:41 AM";
        QTest::newRow("midnight") << QTime(0, 0) << "12:00 AM";
        QTest::newRow("noon") << QTime(12, 30) << "12:30 PM";
    }

    void formatTime() {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        // Only the time of day shows in the result.
        const QDateTime local(QDate(2026, 3, 4), time);
        QCOMPARE(InterviewController::formatTime(local), text);
    }
};

ZAZ_TEST_MAIN(TestModeTexts)
#include "TestModeTexts.moc"
