/*
 * Drives LineSplitter with byte chunks as a network read would deliver them, and compares the
 * lines it hands back. Each feed call returns only the lines completed so far, and finish flushes
 * an unterminated tail. The data rows cover LF, CR and CRLF breaks, breaks and lines split across
 * reads, blank lines that are kept, and a last line with no break.
 */
#include "backend/LineSplitter.h"
#include "tests/support/TestMain.h"

#include <QObject>
#include <QTest>

using ByteList = QList<QByteArray>;

class TestLineSplitter : public QObject {
    Q_OBJECT
private slots:
    void splitsAsBytesArrive_data() {
        QTest::addColumn<ByteList>("reads");
        QTest::addColumn<ByteList>("lines");

        QTest::newRow("LF") << ByteList{"a\nb\n"} << ByteList{"a", "b"};
        QTest::newRow("CR") << ByteList{"a\rb\r"} << ByteList{"a", "b"};
        QTest::newRow("CRLF") << ByteList{"a\r\nb\r\n"} << ByteList{"a", "b"};
        // A CR at the end of one chunk followed by an LF at the start of the next counts as one
        // break, not as an extra empty line.
        QTest::newRow("CRLF split across reads") << ByteList{"a\r", "\nb\r", "\n"} << ByteList{"a", "b"};
        QTest::newRow("line split across reads") << ByteList{"da", "ta: x", "\n"} << ByteList{"data: x"};
        // In "b\r\r\n" the first CR ends "b" and the following CRLF ends an empty line, which
        // gives the fourth entry "".
        QTest::newRow("blank lines kept") << ByteList{"a\n\nb\r\r\n"} << ByteList{"a", "", "b", ""};
        QTest::newRow("last line without break") << ByteList{"a\nb"} << ByteList{"a", "b"};
        QTest::newRow("mixed breaks") << ByteList{"a\rb\nc\r\nd"} << ByteList{"a", "b", "c", "d"};
    }

    void splitsAsBytesArrive() {
        QFETCH(ByteList, reads);
        QFETCH(ByteList, lines);
        LineSplitter splitter;
        ByteList seen;
        for (const QByteArray& read : reads)
            seen += splitter.feed(read);
        // finish matters only for rows whose last line has no break; for every other row it adds
        // nothing.
        seen += splitter.finish();
        QCOMPARE(seen, lines);
    }

    void lineIsReadyBeforeTheStreamEnds() {
        LineSplitter splitter;
        // The first complete line comes back from the first feed, before the stream ends, while
        // the unfinished part is held back and completed by the next feed.
        QCOMPARE(splitter.feed("data: \"Hel\"\ndata: \"l"), ByteList{"data: \"Hel\""});
        QCOMPARE(splitter.feed("o\"\n"), ByteList{"data: \"lo\""});
        QVERIFY(splitter.finish().isEmpty());
    }
};

ZAZ_TEST_MAIN(TestLineSplitter)
#include "TestLineSplitter.moc"
