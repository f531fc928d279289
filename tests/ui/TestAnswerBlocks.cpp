/*
 * Tests AnswerBlocks, a list model that splits an answer into rows of text paragraphs and code
 * blocks, each row flagged when it starts a new segment. The describe helpers flatten the model
 * into one string per row, so the data-driven cases, the streaming case and the restart case can
 * compare whole models with a single QCOMPARE. The streaming test feeds growing prefixes of one
 * answer to a single model. It checks both the rows it ends up with and which rows it announced
 * through dataChanged, so it relies on setAnswer updating rows in place rather than resetting the
 * model.
 */
#include "tests/support/TestMain.h"
#include "ui/AnswerBlocks.h"

#include <QSignalSpy>
#include <QTextDocument>

namespace {

// "T" or "C", "+" when the block starts a segment, then its text as shown.
QStringList describe(const AnswerBlocks& blocks) {
    QStringList rows;
    for (int row = 0; row < blocks.rowCount(); ++row) {
        const QModelIndex at = blocks.index(row);
        // ShownRole holds the display form of the row; rows not flagged IsPlainRole hold rich
        // text, which is parsed by a QTextDocument and read back as plain text so it can be
        // compared with readable strings, e.g. "Hello **world**." comes back as "Hello world.".
        QString text = blocks.data(at, AnswerBlocks::ShownRole).toString();
        if (!blocks.data(at, AnswerBlocks::IsPlainRole).toBool()) {
            QTextDocument shown;
            shown.setHtml(text);
            text = shown.toPlainText();
        }
        // Row format is the kind letter, an optional "+", a colon and the text, e.g. a code block
        // that opens a segment with body "b();" gives "C+:b();".
        rows.append(QString(blocks.data(at, AnswerBlocks::IsCodeRole).toBool() ? "C" : "T") +
                    (blocks.data(at, AnswerBlocks::StartsSegmentRole).toBool() ? "+" : "") + ":" + text);
    }
    return rows;
}

// A fresh model for each call gives the from-scratch split that the streaming and restart tests
// use as their reference.
QStringList describe(const QString& answer) {
    AnswerBlocks blocks;
    blocks.setAnswer(answer);
    return describe(blocks);
}

// An answer of the usual shape: paragraphs, a block introduced on its line, a block of its own
// with blank lines (shown as several paragraphs until it closes), and a closing remark.
const QString kStreamed =
    QStringLiteral("First I would measure.\n\nThen **batch** the writes:\n"
                   "```python\nfor chunk in batched(rows, 500):\n    db.insert(chunk)\n\n# done\n```\n"
                   "That cut the load by 80%.\n\n```sql\nSELECT id FROM users;\n\nSELECT id FROM "
                   "orders;\n\nSELECT id FROM items;\n```\nEnd.");

} // namespace

class TestAnswerBlocks : public QObject {
    Q_OBJECT

private slots:
    void blocks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected");

        // Leading spaces and the trailing newline are gone from the shown text, the bold markers
        // vanish, and the single paragraph starts the only segment.
        QTest::newRow("one paragraph") << "  Hello **world**.\n" << QStringList{"T+:Hello world."};
        QTest::newRow("paragraphs split at a blank line")
            << "One\nline two\n\nThree" << QStringList{"T+:One\nline two", "T:Three"};
        // Only a gap of exactly one blank line splits paragraphs; a wider gap keeps both lines in
        // one row with all its newlines.
        QTest::newRow("two blank lines stay in one block")
            << "One\n\n\nTwo" << QStringList{"T+:One\n\n\nTwo"};
        // A closed fence makes a code row that starts its own segment, and the text after it
        // starts another; the blank line inside the fence does not split the code.
        QTest::newRow("code and text segments")
            << "Intro\n\nMore\n```js\nb();\n\nc();\n```\nOutro"
            << QStringList{"T+:Intro", "T:More", "C+:b();\n\nc();", "T+:Outro"};
        // Without a closing fence the fence line is ordinary text, so the blank line inside splits
        // it into two text paragraphs.
        QTest::newRow("unclosed fence is text")
            << "Look:\n```py\nx = 1\n\ny = 2" << QStringList{"T+:Look:\n```py\nx = 1", "T:y = 2"};
        // A blank answer keeps its spaces, and even an empty answer gives one empty text row.
        QTest::newRow("blank answer kept") << "   " << QStringList{"T+:   "};
        QTest::newRow("empty answer") << "" << QStringList{"T+:"};
    }

    void blocks() {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(answer), expected);
    }

    // Streamed piece by piece, the blocks are at every step those of the whole text so far, and
    // only rows whose block changed are touched: finished blocks keep their rows.
    void streamingTouchesOnlyChangedRows_data() {
        QTest::addColumn<int>("pieceLength");
        QTest::newRow("one character at a time") << 1;
        QTest::newRow("fragments of 7") << 7;
        QTest::newRow("fragments of 40") << 40;
    }

    void streamingTouchesOnlyChangedRows() {
        QFETCH(int, pieceLength);
        AnswerBlocks blocks;
        QSignalSpy changed(&blocks, &AnswerBlocks::dataChanged);
        QSignalSpy reset(&blocks, &AnswerBlocks::modelReset);

        QStringList before = describe(blocks);
        // end grows by pieceLength each round and left() clamps to the whole string, so the last
        // round covers the full answer even when its length is not a multiple of pieceLength; the
        // break after the checks ends the loop.
        for (qsizetype end = pieceLength;; end += pieceLength) {
            const QString sofar = kStreamed.left(end);
            // Cleared before each setAnswer so only this step's emissions are counted.
            changed.clear();
            blocks.setAnswer(sofar);
            const QStringList after = describe(blocks);
            // Each prefix must give exactly what a fresh model makes of the same text.
            QCOMPARE(after, describe(sofar));

            QSet<int> differing;
            // Only rows present both before and after are compared; rows added or removed at the
            // end do not appear in dataChanged and are not expected among the touched rows.
            for (int row = 0; row < std::min(before.size(), after.size()); ++row) {
                if (before.at(row) != after.at(row))
                    differing.insert(row);
            }
            QSet<int> touched;
            for (const QList<QVariant>& signal : std::as_const(changed)) {
                // The first two arguments of dataChanged are its top-left and bottom-right
                // indexes; every row in that range counts as touched.
                const int first = signal.at(0).toModelIndex().row();
                const int last = signal.at(1).toModelIndex().row();
                for (int row = first; row <= last; ++row)
                    touched.insert(row);
            }
            // Equality means no unchanged row was touched and no changed row was left out.
            QCOMPARE(touched, differing);
            before = after;
            if (end >= kStreamed.size())
                break;
        }
        // No model reset may happen at any step of the stream.
        QCOMPARE(reset.count(), 0);
    }

    void anotherAnswerStartsAfresh() {
        AnswerBlocks blocks;
        blocks.setAnswer(kStreamed);
        // An answer that does not continue the previous one must still give the fresh split, with
        // no rows left over from before.
        const QString edited = QStringLiteral("Intro\n```\nnew();\n```");
        blocks.setAnswer(edited);
        QCOMPARE(describe(blocks), describe(edited));
        blocks.setAnswer(QString());
        QCOMPARE(describe(blocks), QStringList{"T+:"});
        blocks.setAnswer(kStreamed);
        QCOMPARE(describe(blocks), describe(kStreamed));
    }

    // What assistive technology reads out: each block as written, code without its fence.
    void sourceIsTheBlockAsWritten() {
        AnswerBlocks blocks;
        blocks.setAnswer(QStringLiteral("Then **batch** it:\n```py\nx = 1\n```\nEnd."));
        QStringList sources;
        for (int row = 0; row < blocks.rowCount(); ++row)
            sources.append(blocks.data(blocks.index(row), AnswerBlocks::SourceRole).toString());
        // SourceRole keeps the markdown as written, so "**batch**" stays, and for code it holds
        // the body without the fence lines but with its final newline.
        QCOMPARE(sources, (QStringList{"Then **batch** it:", "x = 1\n", "End."}));
        // QML reaches the role under the name "source".
        QCOMPARE(blocks.roleNames().value(AnswerBlocks::SourceRole), QByteArray("source"));
    }

    void paragraphs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << "a\nb" << QStringList{"a\nb"};
        QTest::newRow("two") << "a\n\nb" << QStringList{"a", "b"};
        QTest::newRow("three") << "a\n\nb\nc\n\nd" << QStringList{"a", "b\nc", "d"};
        // "a\n\n\nb" stays one paragraph because its gap is wider than one blank line, while the
        // single blank line before "c" splits.
        QTest::newRow("wider gap kept") << "a\n\n\nb\n\nc" << QStringList{"a\n\n\nb", "c"};
        // A blank line at the very end does not produce an empty paragraph; it stays with the text
        // before it.
        QTest::newRow("blank line at the end kept") << "a\n\n" << QStringList{"a\n\n"};
    }

    void paragraphs() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(AnswerBlocks::paragraphs(text), expected);
    }
};

ZAZ_TEST_GUI_MAIN(TestAnswerBlocks)
#include "TestAnswerBlocks.moc"
