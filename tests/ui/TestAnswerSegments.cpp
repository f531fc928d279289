/*
 * Tests the free functions that split an answer into text and code segments (parseAnswerSegments),
 * pick out the code to copy (extractCodeBlocks and hasCodeBlocks), strip asterisks from displayed
 * code (codeForDisplay) and recognise comment lines (isCommentLine). It also checks that
 * AnswerSegment can be read through Qt's meta-object system. The cases show that the display
 * parser and the copy rules differ: a one-line fence is code for display but not for copying, and
 * a carriage return after a fence tag is white space to one and ends the block to the other.
 * Removing asterisks for display never changes the copied text.
 */
#include "tests/support/TestMain.h"
#include "ui/AnswerSegments.h"

#include <QMetaProperty>

namespace {

// "T:" for a text segment, "C:" for a code segment, followed by its content.
QStringList describe(const QList<AnswerSegment>& segments) {
    // Flattens segments into strings so whole results compare in one QCOMPARE, e.g. a code segment
    // holding "x\n" gives "C:x\n".
    QStringList out;
    for (const AnswerSegment& s : segments)
        out.append((s.isCode() ? QStringLiteral("C:") : QStringLiteral("T:")) + s.content);
    return out;
}

// Two tagged blocks, each body ending in a newline, with prose before and between them;
// kOneLineFence puts tag and body on the fence's own line.
const QString kTwoBlocks =
    QStringLiteral("Intro text\n```python\na = 1\n```\nMiddle **prose**\n```js\nb();\n```\n");
const QString kOneLineFence = QStringLiteral("```python print(1)```");

} // namespace

class TestAnswerSegments : public QObject {
    Q_OBJECT

private slots:
    void segments_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected");

        // Text segments are trimmed but keep their markdown untouched.
        QTest::newRow("prose only is one trimmed text")
            << QStringLiteral("  \n Hello **world**.\n\n") << QStringList{"T:Hello **world**."};
        QTest::newRow("one-line fence is code") << kOneLineFence << QStringList{"C:print(1)"};
        QTest::newRow("one-line fence inside prose")
            << QStringLiteral("Try ```python print(1)``` now") << QStringList{"T:Try", "C:print(1)", "T:now"};
        QTest::newRow("text code text code")
            << kTwoBlocks << QStringList{"T:Intro text", "C:a = 1\n", "T:Middle **prose**", "C:b();\n"};
        QTest::newRow("empty fenced block") << QStringLiteral("```\n```") << QStringList{"C:"};
        QTest::newRow("empty block between prose")
            << QStringLiteral("Before\n```\n```\nAfter") << QStringList{"T:Before", "C:", "T:After"};
        // Text between blocks that is only white space gives no segment at all.
        QTest::newRow("blank text between blocks is dropped")
            << QStringLiteral("```a\n1\n```\n   \n```b\n2\n```") << QStringList{"C:1\n", "C:2\n"};
        // Code bodies are not trimmed: trailing blank lines stay in the content.
        QTest::newRow("code body is not trimmed")
            << QStringLiteral("```\nx = 1\n\n\n```") << QStringList{"C:x = 1\n\n\n"};
        // White space after the tag belongs to the fence, so the first code line loses its
        // indentation: "    indented()" becomes "indented()".
        QTest::newRow("white space after the tag belongs to the fence")
            << QStringLiteral("```python\n    indented()\n```") << QStringList{"C:indented()\n"};
        QTest::newRow("tag with digits and underscore")
            << QStringLiteral("```c_99\nint x;\n```") << QStringList{"C:int x;\n"};
        // Tags may hold digits, underscores and letters of other scripts.
        QTest::newRow("tag in another script") << QStringLiteral("```питон3\nx\n```") << QStringList{"C:x\n"};
        // A block ends at the first closing fence; the next fence pair makes a new block.
        QTest::newRow("block ends at the first closing fence")
            << QStringLiteral("```\na\n```\nmid\n```\nb\n```") << QStringList{"C:a\n", "T:mid", "C:b\n"};
        // An unclosed fence stays in the text, which is then trimmed like any other text.
        QTest::newRow("unclosed fence stays in the text")
            << QStringLiteral("Look:\n```python\nx = 1\n") << QStringList{"T:Look:\n```python\nx = 1"};
        QTest::newRow("unclosed fence after a block")
            << QStringLiteral("```\na\n```\ntail ```py\nb") << QStringList{"C:a\n", "T:tail ```py\nb"};
        // Only-space and empty answers each give one text segment as they are, so parsing never
        // returns an empty list.
        QTest::newRow("only spaces stay unchanged") << QStringLiteral("   ") << QStringList{"T:   "};
        QTest::newRow("empty answer") << QString() << QStringList{"T:"};
        // A carriage return after the tag counts as white space, so the body keeps its own "\r\n".
        QTest::newRow("carriage returns are white space")
            << QStringLiteral("```python\r\nx\r\n```") << QStringList{"C:x\r\n"};
    }

    void segments() {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(parseAnswerSegments(answer)), expected);
    }

    void copyText_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("hasCode");

        // With no code block the whole answer is copied untouched, spaces and newline included.
        QTest::newRow("prose copies the whole answer")
            << QStringLiteral("  Just prose.\n") << QStringLiteral("  Just prose.\n") << false;
        // For copying a one-line fence is not a code block, although parseAnswerSegments makes it
        // one.
        QTest::newRow("one-line fence is not code for copying") << kOneLineFence << kOneLineFence << false;
        // Bodies are joined with "\n\n": "a = 1\n" + "\n\n" + "b();\n" gives the expected text.
        QTest::newRow("two blocks joined by a blank line")
            << kTwoBlocks << QStringLiteral("a = 1\n\n\nb();\n") << true;
        QTest::newRow("empty block gives an empty copy text")
            << QStringLiteral("Empty:\n```\n```") << QString() << true;
        // An empty block still counts, contributing "" before the separator: "" + "\n\n" + "x\n".
        QTest::newRow("empty block contributes an empty string")
            << QStringLiteral("```\n```\nthen\n```py\nx\n```") << QStringLiteral("\n\nx\n") << true;
        QTest::newRow("asterisks are copied as received")
            << QStringLiteral("```python\ndef f(*args, **kwargs):\n    return 2 * 3\n```")
            << QStringLiteral("def f(*args, **kwargs):\n    return 2 * 3\n") << true;
        QTest::newRow("unclosed fence copies the whole answer")
            << QStringLiteral("```python\nx = 1") << QStringLiteral("```python\nx = 1") << false;
        // Copying needs the tag to be followed directly by "\n"; a space or a carriage return
        // there means no code block, and the whole answer is copied.
        QTest::newRow("space after the tag is not a code block")
            << QStringLiteral("```python \nx\n```") << QStringLiteral("```python \nx\n```") << false;
        QTest::newRow("carriage return after the tag is not a code block")
            << QStringLiteral("```python\r\nx\r\n```") << QStringLiteral("```python\r\nx\r\n```") << false;
        // Without a tag the body may run up to a closing fence on its last line.
        QTest::newRow("no tag, body closed on its last line")
            << QStringLiteral("```\ncode```") << QStringLiteral("code") << true;
        QTest::newRow("prose around a block is left out")
            << QStringLiteral("Here:\n```sql\nSELECT 1;\n```\nDone.") << QStringLiteral("SELECT 1;\n")
            << true;
    }

    void copyText() {
        QFETCH(QString, answer);
        QFETCH(QString, copied);
        QFETCH(bool, hasCode);
        QCOMPARE(extractCodeBlocks(answer), copied);
        QCOMPARE(hasCodeBlocks(answer), hasCode);
    }

    void displayedCodeLosesAsterisks_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");

        // A single star is removed while the spaces around it stay.
        QTest::newRow("multiplication") << QStringLiteral("x = 2 * 3\n") << QStringLiteral("x = 2  3\n");
        QTest::newRow("double-star parameter")
            << QStringLiteral("def f(*args, **kwargs):") << QStringLiteral("def f(args, kwargs):");
        QTest::newRow("leaked bold") << QStringLiteral("**important** = True")
                                     << QStringLiteral("important = True");
        // Any run of stars is removed whatever its length.
        QTest::newRow("odd run of stars") << QStringLiteral("a***b") << QStringLiteral("ab");
        QTest::newRow("no asterisks untouched")
            << QStringLiteral("  print(1)\n") << QStringLiteral("  print(1)\n");
    }

    void displayedCodeLosesAsterisks() {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(codeForDisplay(code), shown);
    }

    void displayedCodeDoesNotChangeCopyText() {
        const QString answer = QStringLiteral("```python\nprint(2 ** 8)\n```");
        const QList<AnswerSegment> segments = parseAnswerSegments(answer);
        QCOMPARE(segments.size(), 1);
        // The displayed body loses the "**" while the copied text still has it.
        QCOMPARE(codeForDisplay(segments.first().content), QStringLiteral("print(2  8)\n"));
        QCOMPARE(extractCodeBlocks(answer), QStringLiteral("print(2 ** 8)\n"));
    }

    void commentLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("comment");

        QTest::newRow("comment") << QStringLiteral("# set up") << true;
        QTest::newRow("indented comment") << QStringLiteral("    # inside a loop") << true;
        QTest::newRow("tab indented comment") << QStringLiteral("\t#tab") << true;
        QTest::newRow("bare hash") << QStringLiteral("#") << true;
        // Any line whose first non-blank character is "#" counts, preprocessor lines included.
        QTest::newRow("preprocessor line counts too") << QStringLiteral("#include <x>") << true;
        QTest::newRow("trailing remark is not a comment") << QStringLiteral("x = 1  # one") << false;
        QTest::newRow("empty line") << QString() << false;
        QTest::newRow("blank line") << QStringLiteral("   ") << false;
        // Only "#" comments are recognised.
        QTest::newRow("other comment syntax") << QStringLiteral("// note") << false;
    }

    void commentLines() {
        QFETCH(QString, line);
        QFETCH(bool, comment);
        QCOMPARE(isCommentLine(line), comment);
    }

    void segmentIsReadableAsGadget() {
        const AnswerSegment segment{AnswerSegment::Kind::Code, QStringLiteral("x\n")};
        const QMetaObject& meta = AnswerSegment::staticMetaObject;
        const auto read = [&](const char* name) {
            // Reads a property by name from the value itself; an unknown name gives an invalid
            // property and an invalid value, so a renamed property fails the comparisons below.
            return meta.property(meta.indexOfProperty(name)).readOnGadget(&segment);
        };
        QCOMPARE(read("content").toString(), QStringLiteral("x\n"));
        QCOMPARE(read("isCode").toBool(), true);
        QCOMPARE(read("kind").value<AnswerSegment::Kind>(), AnswerSegment::Kind::Code);
    }
};

ZAZ_TEST_MAIN(TestAnswerSegments)
#include "TestAnswerSegments.moc"
