/*
 * Checks the three session exporters and the export front end against sessions built by the
 * helpers below. Markdown and plain-text output are compared whole against expected strings. PDF
 * output is read back through Poppler to check page size, page count, where text sits and that no
 * text is lost across page breaks. SessionExport::prepare is checked for its suggested file name
 * and dialog title. It is also checked for UTF-8 saving over an existing file and for the single
 * log line it writes on success or failure. Every session carries the same UTC timestamp, and
 * initTestCase fixes the default locale before the date lines are compared.
 */
#include "history/MarkdownExporter.h"
#include "history/PdfExporter.h"
#include "history/PlainTextExporter.h"
#include "history/SessionExport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimeZone>
#include <poppler-qt6.h>

using zaz::test::LogCapture;

namespace {

// Builds a session stamped 2025-03-14 09:26:53 UTC, so every expected date line reads the same.
// questionCount is taken from the pair count, so it always agrees with the history.
InterviewSession sessionWith(const QString& name, const QList<QAPair>& pairs, const QStringList& modes) {
    InterviewSession session;
    session.timestamp = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
    // An empty name leaves sessionName at its default. The expected titles below ("Interview
    // Session" with no modes, "Coding Interview" with CODING) show the exporters then derive the
    // title themselves.
    if (!name.isEmpty())
        session.sessionName = name;
    session.conversationHistory = pairs;
    session.questionCount = pairs.size();
    session.modesUsed = modes;
    return session;
}

// Each pair gets a fresh random UUID, so no test may depend on pair ids. The mode defaults to
// AUTO.
QAPair pair(const QString& question, const QString& answer, const QString& mode = QStringLiteral("AUTO")) {
    return QAPair{QUuid::createUuid(), question, answer, mode};
}

// One answer carries inline bold markup and the other a fenced code block, so each format's
// handling of markup shows in its output. Markdown and plain text both keep the markup verbatim.
const QList<QAPair> kTwoPairs{
    pair("Tell me about yourself", "I build **backend** systems."),
    pair("Reverse a list", "Use slicing:\n```python\nitems[::-1]\n```", "CODING"),
};

// The plain-text separator: 60 dashes followed by a blank line, written after the header and after
// each answer.
QString rule60() {
    return QString(60, QLatin1Char('-')) + "\n\n";
}

// The text Poppler reads back from every page, in page order.
QStringList pdfPageTexts(const QByteArray& bytes) {
    // Returns an empty list when Poppler cannot parse the bytes or the document is locked. A page
    // that fails to load still adds an empty string, so list indices stay equal to page numbers.
    // The empty rectangle asks for the text of the whole page.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked())
        return {};
    QStringList pages;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        pages.append(page ? page->text(QRectF()) : QString());
    }
    return pages;
}

// An unreadable file yields empty bytes, so a missing output fails the comparison instead of
// aborting the test.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSessionExporters : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every other slot, so all date lines format under the US English locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void markdownDocument_data() {
        QTest::addColumn<InterviewSession>("session");
        QTest::addColumn<QString>("expected");

        // The date drops the seconds: 09:26:53 becomes "9:26 AM". Each answer, including the last,
        // is followed by a "---" rule.
        QTest::newRow("two pairs") << sessionWith("Acme onsite", kTwoPairs, {"AUTO", "CODING"})
                                   << QStringLiteral(
                                          "# Acme onsite\n\n"
                                          "**Date:** Mar 14, 2025 - 9:26 AM\n"
                                          "**Questions:** 2\n"
                                          "**Modes Used:** AUTO, CODING\n\n"
                                          "---\n\n"
                                          "## Q1: Tell me about yourself\n\n"
                                          "**Answer:**\n\nI build **backend** systems.\n\n"
                                          "---\n\n"
                                          "## Q2: Reverse a list\n\n"
                                          "**Answer:**\n\nUse slicing:\n```python\nitems[::-1]\n```\n\n"
                                          "---\n\n");
        // With no pairs, only the header and one rule remain. "Modes Used:" keeps its trailing
        // space even when the list is empty.
        QTest::newRow("no pairs, derived name, no modes")
            << sessionWith({}, {}, {})
            << QStringLiteral("# Interview Session\n\n"
                              "**Date:** Mar 14, 2025 - 9:26 AM\n"
                              "**Questions:** 0\n"
                              "**Modes Used:** \n\n"
                              "---\n\n");
    }

    void markdownDocument() {
        QFETCH(InterviewSession, session);
        QFETCH(QString, expected);
        QCOMPARE(MarkdownExporter::document(session), expected);
    }

    void plainTextDocument_data() {
        QTest::addColumn<InterviewSession>("session");
        QTest::addColumn<QString>("expected");

        // The title underline has one '=' per character: "Acme onsite" is 11 characters, so 11
        // '='. A rule60 block closes the header and each answer.
        QTest::newRow("two pairs") << sessionWith("Acme onsite", kTwoPairs, {"AUTO", "CODING"})
                                   << QStringLiteral("Acme onsite\n"
                                                     "===========\n\n"
                                                     "Date: Mar 14, 2025 - 9:26 AM\n"
                                                     "Questions: 2\n"
                                                     "Modes Used: AUTO, CODING\n\n") +
                                          rule60() +
                                          QStringLiteral("Q1: Tell me about yourself\n\n"
                                                         "Answer:\nI build **backend** systems.\n\n") +
                                          rule60() +
                                          QStringLiteral(
                                              "Q2: Reverse a list\n\n"
                                              "Answer:\nUse slicing:\n```python\nitems[::-1]\n```\n\n") +
                                          rule60();
        // The derived title "Coding Interview" is 16 characters and gets 16 '='. No pairs means
        // exactly one rule after the header.
        QTest::newRow("no pairs: header and a single rule") << sessionWith({}, {}, {"CODING"})
                                                            << QStringLiteral("Coding Interview\n"
                                                                              "================\n\n"
                                                                              "Date: Mar 14, 2025 - 9:26 AM\n"
                                                                              "Questions: 0\n"
                                                                              "Modes Used: CODING\n\n") +
                                                                   rule60();
    }

    void plainTextDocument() {
        QFETCH(InterviewSession, session);
        QFETCH(QString, expected);
        QCOMPARE(PlainTextExporter::document(session), expected);
    }

    void plainTextUnderlineCountsCharacters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("characters");
        QTest::newRow("accented") << QStringLiteral("Entretien à Zürich") << 18;
        QTest::newRow("decomposed accent") << QStringLiteral("Cafe\u0301 chat") << 9;
        QTest::newRow("cyrillic") << QStringLiteral("Собеседование") << 13;
        QTest::newRow("emoji outside the BMP") << QStringLiteral("Round 2 🚀") << 9;
        QTest::newRow("flag of two code points") << QStringLiteral("Onsite 🇫🇷") << 8;
    }

    void plainTextUnderlineCountsCharacters() {
        QFETCH(QString, name);
        QFETCH(int, characters);
        const QString text = PlainTextExporter::document(sessionWith(name, {}, {"AUTO"}));
        const QStringList lines = text.split('\n');
        QCOMPARE(lines.at(0), name);
        QCOMPARE(lines.at(1), QString(characters, QLatin1Char('=')));
    }

    // 612 by 792 points is 8.5 by 11 inches at 72 points per inch. The short two-pair session must
    // fit on one page, and every header and answer piece must survive rendering.
    void pdfPagesAreUsLetter() {
        const std::optional<QByteArray> pdf =
            PdfExporter::document(sessionWith("Short", kTwoPairs, {"AUTO"}));
        QVERIFY(pdf);
        QVERIFY(pdf->startsWith("%PDF-"));
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*pdf);
        QVERIFY(document);
        QCOMPARE(document->numPages(), 1);
        const QSizeF size = document->page(0)->pageSizeF();
        QCOMPARE(qRound(size.width()), 612);
        QCOMPARE(qRound(size.height()), 792);

        const QString text = pdfPageTexts(*pdf).join('\n');
        for (const char* piece :
             {"Short", "Date: Mar 14, 2025 - 9:26 AM", "Questions: 2", "Modes Used: AUTO",
              "Q1: Tell me about yourself", "Answer:", "Q2: Reverse a list", "items[::-1]"})
            QVERIFY2(text.contains(piece), qPrintable(piece));
        // The PDF draws its separator as text: a run of at least 20 U+2500 box-drawing characters.
        QVERIFY(text.contains(QString(20, QChar(0x2500))));
    }

    // Styles and renders in two separate calls. Every text box must lie within 50-point margins on
    // the 612 by 792 page (612 − 50 = 562, 792 − 50 = 742), with one point of slack on each edge.
    void pdfTextStaysInsideTheMargins() {
        std::unique_ptr<QTextDocument> styled =
            PdfExporter::styledText(sessionWith("Margins", kTwoPairs, {}));
        const std::optional<QByteArray> pdf = PdfExporter::render(*styled);
        QVERIFY(pdf);
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*pdf);
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> page = document->page(0);
        const std::vector<std::unique_ptr<Poppler::TextBox>> boxes = page->textList();
        QVERIFY(!boxes.empty());
        for (const auto& box : boxes) {
            const QRectF r = box->boundingBox();
            QVERIFY2(r.left() >= 49 && r.right() <= 563, qPrintable(box->text()));
            QVERIFY2(r.top() >= 49 && r.bottom() <= 743, qPrintable(box->text()));
        }
        // The title sits at the top-left corner of the text area.
        QCOMPARE(boxes.front()->text(), QStringLiteral("Margins"));
        // The title starts within 3 points of the left margin. The top gets 12 points of slack
        // because the box may begin above or below the line's top edge.
        QVERIFY(qAbs(boxes.front()->boundingBox().left() - 50) < 3);
        QVERIFY(qAbs(boxes.front()->boundingBox().top() - 50) < 12);
    }

    void pdfLongAnswerFlowsAcrossPagesWithNothingLost() {
        QStringList lines;
        for (int i = 1; i <= 180; ++i)
            lines.append(
                QStringLiteral("Line %1 of the long answer keeps going").arg(i, 3, 10, QLatin1Char('0')));
        // One paragraph long enough to wrap over several lines, so a page end falls inside it too.
        lines.insert(90, QStringLiteral("Wrapped paragraph ") +
                             QStringList(QList<QString>(60, "word")).join(' '));
        // A single pair holds the whole answer, so every page break falls inside one answer.
        const InterviewSession session =
            sessionWith("Long one", {pair("Walk me through everything", lines.join('\n'))}, {"AUTO"});

        const std::optional<QByteArray> pdf = PdfExporter::document(session);
        QVERIFY(pdf);
        const QStringList pages = pdfPageTexts(*pdf);
        QVERIFY2(pages.size() > 1, qPrintable(QString::number(pages.size())));

        // Every line comes back, once and in order, across the page breaks.
        const QString all = pages.join('\n').simplified();
        // simplified() turns line breaks from wrapping and from the page join into single spaces.
        // Each search starts after the previous match, so a line out of order is not found.
        qsizetype from = 0;
        for (const QString& line : lines) {
            const qsizetype at = all.indexOf(line.simplified(), from);
            QVERIFY2(at >= 0, qPrintable("missing or out of order: " + line.left(40)));
            from = at + line.simplified().size();
        }
        // Exactly one copy catches a line repeated on both sides of a page break.
        QCOMPARE(all.count(QStringLiteral("Line 179 of")), 1);
        // The continuation pages carry text from their top.
        QVERIFY(pages.last().contains("Line 180 of the long answer keeps going"));
        // Setting ZAZ_KEEP_PDF to a path writes the generated PDF there for inspection by eye.
        if (qEnvironmentVariableIsSet("ZAZ_KEEP_PDF")) {
            QFile out(qEnvironmentVariable("ZAZ_KEEP_PDF"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(*pdf);
        }
    }

    // Rendering an empty document must still succeed. Either no bytes at all or a PDF with zero
    // pages is accepted.
    void pdfOfEmptyTextHasNoPage() {
        QTextDocument empty;
        const std::optional<QByteArray> pdf = PdfExporter::render(empty);
        QVERIFY(pdf);
        if (pdf->isEmpty())
            return; // nothing at all is written for an empty text
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*pdf);
        QVERIFY(document);
        QCOMPARE(document->numPages(), 0);
    }

    // The format goes into an int column and is cast back in the test. The expected names keep the
    // '/' from the session name.
    void exportSuggestionsAndMessages_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("markdown") << int(SessionExport::Format::Markdown) << "Team A/B round.md"
                                  << "Export session as Markdown";
        QTest::newRow("text") << int(SessionExport::Format::PlainText) << "Team A/B round.txt"
                              << "Export session as Plain Text";
        QTest::newRow("pdf") << int(SessionExport::Format::Pdf) << "Team A/B round.pdf"
                             << "Export session as PDF";
    }

    void exportSuggestionsAndMessages() {
        QFETCH(int, format);
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        const auto prepared = SessionExport::prepare(sessionWith("Team A/B round", kTwoPairs, {"AUTO"}),
                                                     static_cast<SessionExport::Format>(format));
        QVERIFY(prepared);
        QCOMPARE(prepared->suggestedFileName(), fileName);
        QCOMPARE(prepared->dialogTitle(), title);
    }

    // The old file is longer than the export, so any leftover tail after the new text would break
    // the byte comparison. The file must be replaced as a whole.
    void savingWritesUtf8AndLogsThePath() {
        QTemporaryDir dir;
        const InterviewSession session = sessionWith("Entretien à Zürich", kTwoPairs, {"AUTO"});
        const QString path = dir.filePath("out.md");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, much longer file that must be replaced as a whole .................");
        old.close();

        // The log capture starts after prepare, so only lines written by save are counted.
        const auto prepared = SessionExport::prepare(session, SessionExport::Format::Markdown);
        QVERIFY(prepared);
        LogCapture log;
        QVERIFY(prepared->save(path));
        QCOMPARE(readFile(path), MarkdownExporter::document(session).toUtf8());
        // A successful save writes exactly one log line, naming the path it wrote.
        QCOMPARE(log.lines(), QStringList{"✅ Session exported to: " + path});
    }

    // Plain-text failures log a reason after the prefix. PDF failures log a fixed message with no
    // reason.
    void savingFailuresAreLogged_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("withReason");
        QTest::newRow("text") << int(SessionExport::Format::PlainText) << true;
        QTest::newRow("pdf") << int(SessionExport::Format::Pdf) << false;
    }

    void savingFailuresAreLogged() {
        QFETCH(int, format);
        QFETCH(bool, withReason);
        QTemporaryDir dir;
        const auto prepared =
            SessionExport::prepare(sessionWith("X", {}, {}), static_cast<SessionExport::Format>(format));
        QVERIFY(prepared);
        LogCapture log;
        // The target sits in a folder that does not exist inside the temporary directory, so
        // opening it fails and save returns false.
        QVERIFY(!prepared->save(dir.filePath("missing-folder/out")));
        QCOMPARE(log.lines().size(), 1);
        if (withReason)
            QVERIFY(log.lines().first().startsWith("❌ Export failed: ") &&
                    log.lines().first().size() > QStringLiteral("❌ Export failed: ").size());
        else
            QCOMPARE(log.lines().first(), QStringLiteral("❌ PDF export failed"));
    }
};

ZAZ_TEST_GUI_MAIN(TestSessionExporters)
#include "TestSessionExporters.moc"
