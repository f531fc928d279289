/*
 * Tests ResumeTextReader::read, which turns a resume file into text by its extension (PDF, DOCX,
 * RTF, TXT, or DOC through an external converter). It returns a ResumeReadResult with a status,
 * the lowercased extension, a detail message, the text, per-page PDF text and a truncated flag.
 * Each test writes a fixture into a shared temporary directory and awaits the read coroutine
 * through the read helper. Later tests feed hostile inputs such as special files, deep nesting and
 * very long documents, and compare peak resident memory before and after the read against a fixed
 * budget. Others cover cancellation, the converter's time limit and how the file name reaches the
 * converter.
 */
#include "context/documents/DocxTextReader.h"
#include "context/ResumeTextReader.h"
#include "context/RtfTextReader.h"
#include "tests/context/ResumeFixtures.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/ProcMemory.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

using Status = ResumeReadResult::Status;
// Registers Status with the meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(ResumeReadResult::Status)

namespace {
// What reading one hostile file may add to the memory resident before it.
constexpr qint64 kMemoryBudgetKiB = 96 * 1024;
} // namespace

class TestResumeReaders : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Uses default Options unless given, passes no cancel token, and blocks until the coroutine
    // has produced its result.
    static ResumeReadResult read(const QString& file, ResumeTextReader::Options options = {}) {
        return zaz::test::awaitTask(ResumeTextReader::read(file, options));
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Every page is followed by one line feed, so two pages give page0 + "\n" + page1 + "\n".
    void pdfGivesEveryPageFollowedByLineFeed() {
        QVERIFY(fixtures::writePdf(path("two.pdf"),
                                   {"Jane Roe Senior Engineer", "Kubernetes and Rust at the Office"}));
        const ResumeReadResult result = read(path("two.pdf"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.extension, QStringLiteral("pdf"));
        QCOMPARE(result.pages.size(), 2);
        QVERIFY(result.pages.at(0).contains("Jane Roe Senior Engineer"));
        QVERIFY(result.pages.at(1).contains("Kubernetes and Rust at the Office"));
        QCOMPARE(result.text, result.pages.at(0) + "\n" + result.pages.at(1) + "\n");
    }

    // Two pages without text still count as a success, giving two line feeds as the whole text.
    void imageOnlyPdfGivesOnlyLineFeeds() {
        QVERIFY(fixtures::writePdf(path("scan.pdf"), {QString(), QString()}));
        const ResumeReadResult result = read(path("scan.pdf"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.text, QStringLiteral("\n\n"));
    }

    // Rows: 2 600 bytes of junk, an empty file, a header with no objects, and an encrypted PDF;
    // each must fail with a non-empty detail.
    void unreadablePdfFails_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The length 13 is given because the literal holds a NUL byte, which would otherwise end
        // it early.
        QTest::newRow("binary junk") << QByteArray("\x00\x01\x02\xff\xfe junk \x13\x37", 13).repeated(200);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("header only") << QByteArray("%PDF-1.7\n%%EOF\n");
        QTest::newRow("password protected") << fixtures::passwordProtectedPdf();
    }

    void unreadablePdfFails() {
        QFETCH(QByteArray, bytes);
        QVERIFY(fixtures::writeBytes(path("broken.pdf"), bytes));
        const ResumeReadResult result = read(path("broken.pdf"));
        QCOMPARE(result.status, Status::Failed);
        QCOMPARE(result.extension, QStringLiteral("pdf"));
        QVERIFY(!result.detail.isEmpty());
    }

    // The detail for an encrypted PDF mentions the password, unlike the general open failure.
    void passwordProtectedPdfSaysSo() {
        QVERIFY(fixtures::writeBytes(path("locked.pdf"), fixtures::passwordProtectedPdf()));
        const ResumeReadResult result = read(path("locked.pdf"));
        QCOMPARE(result.status, Status::Failed);
        QVERIFY2(result.detail.contains("password"), qPrintable(result.detail));
    }

    void docxKeepsParagraphsTabsAndBreaks() {
        // The tab stops inside pPr give no output; w:tab gives a tab, w:br a line feed, and each
        // paragraph ends with a line feed. Deleted text and field instructions are dropped, only
        // one branch of AlternateContent is read so "Box" appears once, the empty paragraph gives
        // a bare line feed, and the entity and UTF-8 bytes decode.
        const QByteArray body =
            "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
            "<w:r><w:t>Jane</w:t><w:tab/><w:t>Roe</w:t></w:r></w:p>"
            "<w:p><w:r><w:t xml:space=\"preserve\">Line one </w:t><w:br/><w:t>Line two</w:t></w:r>"
            "<w:del><w:r><w:delText>removed</w:delText></w:r></w:del>"
            "<w:r><w:instrText> HYPERLINK \"x\" </w:instrText></w:r></w:p>"
            "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>Box</w:t></mc:Choice>"
            "<mc:Fallback><w:t>Box</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>"
            "<w:p/><w:p><w:r><w:t>Caf\xC3\xA9 &amp; co</w:t></w:r></w:p>";
        QVERIFY(fixtures::writeDocx(path("resume.docx"), body));
        const ResumeReadResult result = read(path("resume.docx"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.text, QStringLiteral("Jane\tRoe\nLine one \nLine two\nBox\n\nCaf\u00E9 & co\n"));
    }

    // Kinds: 0 is plain text, 1 is a zip without word/document.xml, 2 is a zip whose document XML
    // never closes.
    void brokenDocxFails_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("not a zip") << 0;
        QTest::newRow("zip without document part") << 1;
        QTest::newRow("malformed document xml") << 2;
    }

    void brokenDocxFails() {
        QFETCH(int, kind);
        const QString file = path("broken.docx");
        if (kind == 0)
            QVERIFY(fixtures::writeBytes(file, "This is plain text pretending to be a DOCX."));
        else if (kind == 1)
            QVERIFY(fixtures::writeZip(file, {{"word/styles.xml", "<styles/>"}}));
        else
            QVERIFY(fixtures::writeZip(file, {{"word/document.xml", "<w:document><w:body><w:p>"}}));
        const ResumeReadResult result = read(file);
        QCOMPARE(result.status, Status::Failed);
        QCOMPARE(result.extension, QStringLiteral("docx"));
        QVERIFY(!result.detail.isEmpty());
    }

    void rtfText_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");

        QTest::newRow("paragraphs") << QByteArray("{\\rtf1\\ansi Jane Roe\\par Senior Engineer\\par}")
                                    << QStringLiteral("Jane Roe\nSenior Engineer\n");
        // Font, colour and style tables and the info group are dropped whole, so the title and
        // author text never reach the output.
        QTest::newRow("tables and info skipped")
            << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss "
                          "Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}"
                          "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret Title}{\\author Someone}}"
                          "\\pard\\f0\\fs24 Body text\\par}")
            << QStringLiteral("Body text\n");
        // \'xx bytes decode through code page 1252: e9 is é, 93 and 94 are the curly quotes.
        QTest::newRow("hex escapes in cp1252")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 \\'93quoted\\'94}")
            << QStringLiteral("Caf\u00E9 \u201Cquoted\u201D");
        QTest::newRow("unicode with fallback skipped")
            << QByteArray("{\\rtf1\\ansi Price \\u8364?5 and \\uc2\\u8212\\'97\\'97 end}")
            << QStringLiteral("Price \u20AC5 and \u2014 end");
        QTest::newRow("unicode without fallback")
            << QByteArray("{\\rtf1\\uc0\\u1055\\u1088\\u1080}") << QStringLiteral("\u041F\u0440\u0438");
        // Negative values are signed 16-bit units: -10179 + 65536 = 0xD83D and -8704 + 65536 =
        // 0xDE00, a surrogate pair that joins into U+1F600.
        QTest::newRow("negative unicode surrogates")
            << QByteArray("{\\rtf1\\uc1\\u-10179?\\u-8704?}") << QStringLiteral("\U0001F600");
        QTest::newRow("fallback count restored after group")
            << QByteArray("{\\rtf1{\\uc0\\u1055}\\u1088?X}") << QStringLiteral("\u041F\u0440X");
        // \* marks a destination whose whole group, nested groups included, is skipped when
        // unknown.
        QTest::newRow("ignorable destinations")
            << QByteArray("{\\rtf1 A{\\*\\generator Writer 1.0;}{\\*\\unknownthing hidden {nested}}B}")
            << QStringLiteral("AB");
        QTest::newRow("picture skipped")
            << QByteArray("{\\rtf1 Before{\\pict\\pngblip 89504e470d0a1a0a}After}")
            << QStringLiteral("BeforeAfter");
        QTest::newRow("escaped characters")
            << QByteArray("{\\rtf1 a\\{b\\}c\\\\d\\~e\\-f\\_g}") << QStringLiteral("a{b}c\\d\u00A0ef-g");
        // A raw CR LF in RTF source is ignored, so "Next" and "line" join; \tab and \line give a
        // tab and a line feed.
        QTest::newRow("tabs and lines") << QByteArray("{\\rtf1 Name:\\tab Jane\\line Next\r\nline\\par}")
                                        << QStringLiteral("Name:\tJane\nNextline\n");
        // The field instruction is dropped and only the text of fldrslt stays.
        QTest::newRow("field keeps its result")
            << QByteArray("{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"https://x\"}{\\fldrslt my site}}.}")
            << QStringLiteral("See my site.");
        QTest::newRow("binary data jumped")
            << QByteArray("{\\rtf1 A{\\*\\blob\\bin4 }}{}}B}") << QStringLiteral("AB");
        QTest::newRow("bytes after the document ignored")
            << QByteArray("{\\rtf1 Done}\r\n\0trailing", 23) << QStringLiteral("Done");
        QTest::newRow("control word delimiter")
            << QByteArray("{\\rtf1\\b bold\\b0  plain\\fs20-x}") << QStringLiteral("bold plain-x");
    }

    void rtfText() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        QVERIFY(fixtures::writeBytes(path("resume.rtf"), rtf));
        const ResumeReadResult result = read(path("resume.rtf"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.text, expected);
    }

    void rtfWithoutHeaderFails() {
        // Text without the RTF header fails, even with a .rtf extension.
        QVERIFY(fixtures::writeBytes(path("fake.rtf"), "Just some words, not RTF at all."));
        const ResumeReadResult result = read(path("fake.rtf"));
        QCOMPARE(result.status, Status::Failed);
        QCOMPARE(result.extension, QStringLiteral("rtf"));
    }

    void textIsUtf8() {
        const QString text = QStringLiteral("J\u00FCrgen M\u00FCller\n\u65E5\u672C\u8A9E \U0001F680\n");
        // The text is decoded as UTF-8 exactly, with no trimming of the final line feed.
        QVERIFY(fixtures::writeBytes(path("resume.txt"), text.toUtf8()));
        const ResumeReadResult result = read(path("resume.txt"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.text, text);
    }

    void invalidUtf8IsReadError_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Rows: a lone Latin-1 byte, a three-byte sequence cut after two bytes, and the overlong
        // form C0 AF. Each must fail with a detail naming UTF-8 rather than be replaced.
        QTest::newRow("latin-1 byte") << QByteArray("M\xFCller resume");
        QTest::newRow("truncated sequence") << QByteArray("abc\xE6\x97");
        QTest::newRow("overlong encoding") << QByteArray("\xC0\xAF");
    }

    void invalidUtf8IsReadError() {
        QFETCH(QByteArray, bytes);
        QVERIFY(fixtures::writeBytes(path("bad.txt"), bytes));
        const ResumeReadResult result = read(path("bad.txt"));
        QCOMPARE(result.status, Status::Failed);
        QVERIFY2(result.detail.contains("UTF-8"), qPrintable(result.detail));
    }

    void missingTextFileIsReadError() {
        // The detail names the missing file.
        const ResumeReadResult result = read(path("does-not-exist.txt"));
        QCOMPARE(result.status, Status::Failed);
        QVERIFY(result.detail.contains("does-not-exist.txt"));
    }

    void extensionIsComparedInLowerCase_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("PDF") << "RESUME.PDF"
                             << "pdf";
        QTest::newRow("Docx") << "Resume.Docx"
                              << "docx";
        QTest::newRow("TXT") << "notes.TXT"
                             << "txt";
        QTest::newRow("RtF") << "cv.RtF"
                             << "rtf";
    }

    void extensionIsComparedInLowerCase() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        const QString file = path(name);
        if (extension == "pdf")
            QVERIFY(fixtures::writePdf(file, {"Upper case extension"}));
        else if (extension == "docx")
            QVERIFY(fixtures::writeDocx(file, "<w:p><w:r><w:t>Upper case extension</w:t></w:r></w:p>"));
        else if (extension == "rtf")
            QVERIFY(fixtures::writeBytes(file, "{\\rtf1 Upper case extension}"));
        else
            QVERIFY(fixtures::writeBytes(file, "Upper case extension"));
        const ResumeReadResult result = read(file);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        // result.extension is the lowercased one, whatever the case of the name.
        QCOMPARE(result.extension, extension);
        QVERIFY(result.text.contains("Upper case extension"));
    }

    void unsupportedExtensionIsNotRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("markdown") << "resume.md"
                                  << "md";
        // A name without a dot gives an empty extension and is unsupported.
        QTest::newRow("no extension") << "resume"
                                      << "";
        QTest::newRow("pages") << "resume.pages"
                               << "pages";
        QTest::newRow("odt") << "resume.ODT"
                             << "odt";
    }

    void unsupportedExtensionIsNotRead() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        // The same bytes for every row; an unsupported file leaves text empty.
        QVERIFY(fixtures::writeBytes(path(name), "# Jane Roe"));
        const ResumeReadResult result = read(path(name));
        QCOMPARE(result.status, Status::Unsupported);
        QCOMPARE(result.extension, extension);
        QVERIFY(result.text.isEmpty());
    }

    void fileOverTheLimitIsRefusedBeforeReading_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf") << "huge.pdf";
        QTest::newRow("txt") << "huge.txt";
        QTest::newRow("doc") << "huge.doc";
    }

    void fileOverTheLimitIsRefusedBeforeReading() {
        QFETCH(QString, name);
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(ResumeTextReader::kDefaultMaxFileBytes + 1)); // sparse: costs no disk
        file.close();
        // The converter would fail loudly if it were ever run; the size check must come first.
        ResumeTextReader::Options options;
        options.docConverter = path("no-such-converter");
        const ResumeReadResult result = read(path(name), options);
        QCOMPARE(result.status, Status::TooLarge);
        // The detail quotes the actual size in bytes.
        QVERIFY(result.detail.contains(QString::number(ResumeTextReader::kDefaultMaxFileBytes + 1)));
    }

    void fileAtTheLimitIsRead() {
        QFile file(path("limit.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A file exactly at the limit is accepted; its zero bytes are valid UTF-8, and only
        // maxTextLength characters are kept.
        QVERIFY(file.resize(ResumeTextReader::kDefaultMaxFileBytes));
        file.close();
        const ResumeReadResult result = read(path("limit.txt"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        // Read, though only its beginning is kept.
        QCOMPARE(result.text.size(), ResumeTextReader::Options().maxTextLength);
        QVERIFY(result.truncated);
    }

    // ---- hostile files: each is refused or cut short, with the process's memory bounded ----

    void specialFilesAreNotRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // Each of the five readable extensions is tried as a FIFO and as a symbolic link to
        // /dev/zero, which never ends; both must be refused by type, not read.
        for (const char* name : {"resume.txt", "resume.pdf", "resume.docx", "resume.rtf", "resume.doc"}) {
            QTest::addRow("FIFO %s", name) << QString::fromLatin1(name) << QStringLiteral("fifo");
            QTest::addRow("link to /dev/zero %s", name)
                << QString::fromLatin1(name) << QStringLiteral("zero");
        }
        // A directory whose name looks like a text file.
        QTest::newRow("folder") << QStringLiteral("folder.txt") << QStringLiteral("folder");
    }

    void specialFilesAreNotRead() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        // Each row gets its own directory, so names repeated across rows never clash.
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        else
            QVERIFY(QDir(dir.path()).mkdir(name));
        // The value returned here is the baseline the peak after the read is compared with.
        const qint64 before = zaz::test::restartPeakResident();

        // A converter that is not there: were it ever run, the detail would say so.
        ResumeTextReader::Options options;
        options.docConverter = dir.filePath("no-such-converter");
        const ResumeReadResult result = read(file, options);

        QCOMPARE(result.status, Status::Failed);
        QVERIFY2(result.detail.contains("not a regular file"), qPrintable(result.detail));
        QVERIFY(result.text.isEmpty());
        // Reading the special file must add less than 98 304 KiB to the peak resident memory.
        QVERIFY(zaz::test::peakResidentKiB() - before < kMemoryBudgetKiB);
    }

    void deeplyNestedDocxIsRefused() {
        // Three million paragraphs, each inside the one before: a small file that a reader
        // keeping every open level would spend most of a gigabyte on.
        constexpr int kLevels = 3'000'000;
        const QByteArray body =
            QByteArray("<w:p>").repeated(kLevels) + QByteArray("</w:p>").repeated(kLevels);
        QVERIFY(fixtures::writeDocx(path("deep.docx"), body));
        // Keeps the fixture under 1 MiB on disk, so the memory cost can only come from how the
        // nesting is read.
        QVERIFY(QFileInfo(path("deep.docx")).size() < 1024 * 1024);
        const qint64 before = zaz::test::restartPeakResident();

        const ResumeReadResult result = read(path("deep.docx"));

        QCOMPARE(result.status, Status::Failed);
        QVERIFY2(result.detail.contains("nests elements more than"), qPrintable(result.detail));
        QVERIFY(zaz::test::peakResidentKiB() - before < kMemoryBudgetKiB);
    }

    void nestingThatWordProcessorsWriteIsRead() {
        // Tables inside tables inside an alternate-content choice: deep, but nowhere near the bound.
        QByteArray body = "<w:p><w:r><w:t>Start</w:t></w:r></w:p>";
        // Each of the 20 passes wraps the body in one more table, row and cell, giving 60 extra
        // levels of nesting.
        for (int level = 0; level < 20; ++level)
            body = "<w:tbl><w:tr><w:tc>" + body + "</w:tc></w:tr></w:tbl>";
        QVERIFY(fixtures::writeDocx(path("tables.docx"), body));
        const ResumeReadResult result = read(path("tables.docx"));
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.text, QStringLiteral("Start\n"));
    }

    void longDocumentsStopAtTheKeptText_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf of 120 000 pages") << QStringLiteral("long.pdf");
        QTest::newRow("docx") << QStringLiteral("long.docx");
        QTest::newRow("rtf") << QStringLiteral("long.rtf");
        QTest::newRow("txt") << QStringLiteral("long.txt");
    }

    void longDocumentsStopAtTheKeptText() {
        QFETCH(QString, name);
        // 48 characters; each format repeats it 200 000 times, far more than the kept text.
        const QByteArray line = "Ten years of distributed systems in Go and Rust.";
        const QString file = path(name);
        if (name.endsWith("pdf"))
            QVERIFY(fixtures::writeBytes(file, fixtures::manyPagePdf(120'000, line)));
        else if (name.endsWith("docx"))
            QVERIFY(fixtures::writeDocx(file,
                                        ("<w:p><w:r><w:t>" + line + "</w:t></w:r></w:p>").repeated(200'000)));
        else if (name.endsWith("rtf"))
            QVERIFY(fixtures::writeBytes(file, "{\\rtf1\\ansi " + (line + "\\par ").repeated(200'000) + "}"));
        else
            QVERIFY(fixtures::writeBytes(file, (line + "\n").repeated(200'000)));
        const qint64 before = zaz::test::restartPeakResident();

        ResumeTextReader::Options options;
        const ResumeReadResult result = read(file, options);

        QVERIFY2(result.ok(), qPrintable(result.detail));
        QVERIFY(result.truncated);
        QCOMPARE(result.text.size(), options.maxTextLength);
        // Every format ends a line or paragraph with a line feed, so the text begins with two
        // copies of the line.
        QVERIFY(result.text.startsWith(QString::fromLatin1(line) + "\n" + QString::fromLatin1(line)));
        if (name.endsWith("pdf")) {
            // Only the pages up to the kept text were read.
            QVERIFY(result.pages.size() < 2'000);
            // Pages read past the limit are not kept, so the joined pages equal the kept text.
            QCOMPARE(result.pages.join("\n"), result.text);
        }
        QVERIFY(zaz::test::peakResidentKiB() - before < kMemoryBudgetKiB);
    }

    void keptTextNeverEndsInsideACharacter() {
        // Each face with a skin tone is four UTF-16 units; a limit of 101 falls inside the 26th.
        const QString face = QStringLiteral("\U0001F469\U0001F3FD");
        QVERIFY(fixtures::writeBytes(path("faces.txt"), face.repeated(50).toUtf8()));
        ResumeTextReader::Options options;
        // 25 faces take 100 units; the 26th would span units 101 to 104, so the text stops at 100.
        options.maxTextLength = 101;
        const ResumeReadResult result = read(path("faces.txt"), options);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QVERIFY(result.truncated);
        QCOMPARE(result.text, face.repeated(25));
    }

    void shortDocumentIsNotMarkedTruncated() {
        QVERIFY(fixtures::writeBytes(path("short.txt"), "Jane Roe"));
        const ResumeReadResult result = read(path("short.txt"));
        QVERIFY(result.ok());
        QVERIFY(!result.truncated);
    }

    void cancelEndsARunningRead_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf of blank pages") << QStringLiteral("blank.pdf");
        QTest::newRow("doc converter") << QStringLiteral("slow.doc");
    }

    void cancelEndsARunningRead() {
        QFETCH(QString, name);
        ResumeTextReader::Options options;
        // Without the cancel, either read would finish with text: every page of 120 000 blank
        // pages read (no text ever fills the limit), or the converter's output after its pause.
        if (name.endsWith("pdf")) {
            QVERIFY(fixtures::writeBytes(path(name), fixtures::manyPagePdf(120'000, QByteArray())));
        } else {
            const QString script = path("pausing-converter.sh");
            // The script sleeps 30 seconds before printing, so its output can only arrive after
            // the cancel.
            QVERIFY(fixtures::writeBytes(script, "#!/bin/sh\nsleep 30\necho Late text\n"));
            QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(fixtures::writeBytes(path(name), QByteArray(512, '\0')));
            options.docConverter = script;
            // Two minutes is longer than the pause, so the time limit cannot be what ends this
            // read.
            options.docTimeout = std::chrono::minutes(2);
        }
        CancelToken cancel;
        QCoro::Task<ResumeReadResult> reading = ResumeTextReader::read(path(name), options, cancel);
        // Cancelled from the event loop, while the read runs.
        QTimer::singleShot(0, [cancel] { cancel.cancel(); });
        const ResumeReadResult result = zaz::test::awaitTask(std::move(reading));
        QCOMPARE(result.status, Status::Cancelled);
        QVERIFY(result.text.isEmpty());
    }

    void docWithoutConverterFails() {
        QVERIFY(fixtures::writeBytes(path("old.doc"), QByteArray(512, '\0')));
        ResumeTextReader::Options options;
        // A converter name not on the path makes the detail report it as not installed.
        options.docConverter = QStringLiteral("zaz-missing-antiword");
        const ResumeReadResult result = read(path("old.doc"), options);
        QCOMPARE(result.status, Status::Failed);
        QCOMPARE(result.extension, QStringLiteral("doc"));
        QVERIFY2(result.detail.contains("not installed"), qPrintable(result.detail));
    }

    void docThatIsNotWordFails() {
        // Runs only where the real converter exists, since this read uses the default options.
        if (QStandardPaths::findExecutable("antiword").isEmpty())
            QSKIP("antiword is not installed here");
        QVERIFY(
            fixtures::writeBytes(path("junk.doc"), QByteArray("not a word document at all ").repeated(40)));
        const ResumeReadResult result = read(path("junk.doc"));
        QCOMPARE(result.status, Status::Failed);
        QVERIFY2(result.detail.contains("failed"), qPrintable(result.detail));
    }

    void docConverterIsStoppedAtTheTimeLimit() {
        // A converter that never finishes: the read must give up instead of hanging.
        const QString script = path("slow-converter.sh");
        QVERIFY(fixtures::writeBytes(script, "#!/bin/sh\nexec sleep 30\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(fixtures::writeBytes(path("slow.doc"), QByteArray(512, '\0')));
        ResumeTextReader::Options options;
        options.docConverter = script;
        // 300 ms is far below the script's 30-second sleep, so the time limit must stop it.
        options.docTimeout = std::chrono::milliseconds(300);
        const ResumeReadResult result = read(path("slow.doc"), options);
        QCOMPARE(result.status, Status::Failed);
        QVERIFY2(result.detail.contains("did not finish"), qPrintable(result.detail));
    }

    void docConverterGetsFileAsOneArgument() {
        // A file name with spaces, quotes and shell characters reaches the converter untouched.
        const QString script = path("echo-converter.sh");
        // The loop leaves the last argument in "last", and printf writes it with no line feed.
        QVERIFY(fixtures::writeBytes(script, "#!/bin/sh\nfor last; do :; done\nprintf '%s' \"$last\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString file = path("my resume; rm -rf $HOME `x` 'q'.doc");
        QVERIFY(fixtures::writeBytes(file, QByteArray(512, '\0')));
        ResumeTextReader::Options options;
        options.docConverter = script;
        const ResumeReadResult result = read(file, options);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        // The output equals the full path, so the converter received it as one argument, with no
        // splitting or shell expansion.
        QCOMPARE(result.text, file);
    }
};

ZAZ_TEST_GUI_MAIN(TestResumeReaders)
#include "TestResumeReaders.moc"
