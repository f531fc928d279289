/*
 * Tests AnswerRichText, which turns inline markdown and code into HTML for rich-text items,
 * together with the project-name list and AnswerFormatter. Most checks look at two things: a
 * fragment of the generated HTML, such as a style span, an escaped character or an anchor, and the
 * text a QTextDocument shows after parsing that HTML. So markup has to be produced and also has to
 * disappear from what a reader sees. Link cases check which targets become anchors while the label
 * stays readable. Code colouring is checked by collecting comment spans with a regular expression.
 */
#include "tests/support/TestMain.h"
#include "ui/AnswerFormatter.h"
#include "ui/AnswerRichText.h"
#include "ui/ProjectNames.h"

#include <QObject>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

namespace {
// Visible text of rich text as a person reads it.
QString visibleText(const QString& html) {
    // Parsing through QTextDocument turns entities and tags into the characters a rich-text view
    // would display.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The exact inline styles searched for: one for bold runs that contain a project name, one for
// every other bold run.
const QString kProjectBold = QStringLiteral("font-weight:700; color:#66ccff;");
const QString kPlainBold = QStringLiteral("font-weight:600; color:#ffffff;");
} // namespace

class TestAnswerRichText : public QObject {
    Q_OBJECT

private slots:
    void projectNamesAreTheTrackedOnes() {
        // The list is pinned by its size and its two ends, so adding, removing or reordering names
        // changes this test.
        QCOMPARE(projectNames().size(), 10);
        QCOMPARE(projectNames().first(), QStringLiteral("StreamSync"));
        QCOMPARE(projectNames().last(), QStringLiteral("CacheLayer"));
        QVERIFY(mentionsProjectName(QStringLiteral("I led the PaymentHub rewrite")));
        // Matching is case sensitive: an all-lowercase spelling is not a mention.
        QVERIFY(!mentionsProjectName(QStringLiteral("paymenthub")));
    }

    void boldRunsAreAccentedOnlyForProjects_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("runText");
        QTest::newRow("project") << "At **StreamSync** we" << kProjectBold << "StreamSync";
        // A bold run is accented when a project name appears anywhere inside it, and the whole run
        // carries the style, not just the name.
        QTest::newRow("project inside a longer run")
            << "**the DataPulse pipeline**" << kProjectBold << "the DataPulse pipeline";
        QTest::newRow("underscores") << "__CacheLayer__ rocks" << kProjectBold << "CacheLayer";
        QTest::newRow("other bold") << "I **really** mean it" << kPlainBold << "really";
        // Bold text takes the project style only on an exact-case match, as mentionsProjectName
        // does.
        QTest::newRow("wrong case is not a project") << "**streamsync**" << kPlainBold << "streamsync";
    }

    void boldRunsAreAccentedOnlyForProjects() {
        QFETCH(QString, markdown);
        QFETCH(QString, style);
        QFETCH(QString, runText);
        const QString html = AnswerRichText::fromInlineMarkdown(markdown);
        // Style and run text must sit in one span with nothing between, so the markers are removed
        // and the run is not split into pieces.
        QVERIFY2(html.contains(QStringLiteral("<span style=\"%1\">%2</span>").arg(style, runText)),
                 qPrintable(html));
        // No "**" may be left anywhere in the output.
        QVERIFY(!html.contains(QStringLiteral("**")));
    }

    void inlineSyntax_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("visible");
        QTest::newRow("italic") << "an *idea*"
                                << "<i>idea</i>"
                                << "an idea";
        QTest::newRow("italic underscore") << "an _idea_"
                                           << "<i>idea</i>"
                                           << "an idea";
        // Underscores inside a word are not italic markers.
        QTest::newRow("snake_case stays") << "call user_id_map now"
                                          << "user_id_map"
                                          << "call user_id_map now";
        // Inline code is HTML-escaped, so "<" arrives as "&lt;" just before the closing code tag.
        QTest::newRow("inline code") << "use `a < b` here"
                                     << "a &lt; b</code>"
                                     << "use a < b here";
        // Inside inline code the stars are kept literally instead of being read as bold.
        QTest::newRow("code keeps stars") << "`**kwargs`"
                                          << "**kwargs</code>"
                                          << "**kwargs";
        QTest::newRow("link") << "see [docs](https://example.com/x)"
                              << "<a href=\"https://example.com/x\""
                              << "see docs";
        // The backslash of an escaped star is dropped and the star is shown.
        QTest::newRow("escaped star") << "2 \\* 3"
                                      << "2 * 3"
                                      << "2 * 3";
        // Only inline syntax is converted; heading, list and quote markers stay as text, and line
        // breaks become <br/>.
        QTest::newRow("heading stays literal") << "# Title"
                                               << "# Title"
                                               << "# Title";
        QTest::newRow("list stays literal") << "- one\n- two"
                                            << "- one<br/>- two"
                                            << "- one\n- two";
        QTest::newRow("quote stays literal") << "> said"
                                             << "&gt; said"
                                             << "> said";
        // HTML in the answer is escaped and shown as text, not rendered.
        QTest::newRow("html is text") << "<b>x</b>"
                                      << "&lt;b&gt;x&lt;/b&gt;"
                                      << "<b>x</b>";
        // An unmatched bold marker or a lone star stays as written.
        QTest::newRow("unclosed bold") << "a **b"
                                       << "a **b"
                                       << "a **b";
        QTest::newRow("lone star") << "2 * 3 = 6"
                                   << "2 * 3 = 6"
                                   << "2 * 3 = 6";
    }

    void inlineSyntax() {
        QFETCH(QString, markdown);
        QFETCH(QString, fragment);
        QFETCH(QString, visible);
        bool styled = false;
        // styled must be true exactly when the visible text differs from the source, e.g. false
        // for "- one\n- two" despite its <br/>, true for "an *idea*" and for the escaped star.
        const QString html = AnswerRichText::fromInlineMarkdown(markdown, &styled);
        QVERIFY2(html.contains(fragment), qPrintable(html));
        QCOMPARE(visibleText(html), visible);
        // Text whose markup changes nothing may be drawn as it is written.
        QCOMPARE(styled, visible != markdown);
    }

    // Links come from a model: only web pages and mail addresses are links, everything else is
    // its label as plain text.
    void onlyWebAndMailLinksAreLinks_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("isLink");
        QTest::newRow("https") << "https://example.com/x" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("mailto") << "mailto:hr@example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // The target has no closing parenthesis because the template's own ")" closes the link.
        QTest::newRow("javascript") << "javascript:alert(1" << false;
        QTest::newRow("another program's scheme") << "vscode://open?x" << false;
        // A web scheme without a host, like "https:relative", is not made a link.
        QTest::newRow("web without a host") << "https:relative" << false;
        QTest::newRow("no scheme") << "/home/me/resume.pdf" << false;
    }

    void onlyWebAndMailLinksAreLinks() {
        QFETCH(QString, target);
        QFETCH(bool, isLink);
        const QString html =
            AnswerRichText::fromInlineMarkdown(QStringLiteral("see [docs](%1) now").arg(target));
        QCOMPARE(html.contains(QStringLiteral("<a href=")), isLink);
        // Whether or not it became a link, only the label is visible and the target never shows.
        QCOMPARE(visibleText(html), QStringLiteral("see docs now"));
    }

    void whiteSpaceIsKept() {
        const QString html = AnswerRichText::fromInlineMarkdown(QStringLiteral("one  two\n\n    three"));
        // The pre-wrap span keeps the double space, the blank line and the indentation as typed.
        QVERIFY(html.startsWith(QStringLiteral("<span style=\"white-space:pre-wrap;\">")));
        QCOMPARE(visibleText(html), QStringLiteral("one  two\n\n    three"));
    }

    void codeColouring_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("commentLines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comment line") << "# setup\nx = 1\n" << QStringList{"# setup"} << "# setup\nx = 1";
        // Only the last line break, the one before the closing fence, is dropped: "x = 1\n\n"
        // shows as "x = 1\n".
        QTest::newRow("only the fence's line break dropped") << "x = 1\n\n" << QStringList{} << "x = 1\n";
        QTest::newRow("indented comment") << "def f():\n    # note\n    return 1" << QStringList{"    # note"}
                                          << "def f():\n    # note\n    return 1";
        // A "#" after code on the same line is not coloured as a comment; only lines whose first
        // non-blank character is "#" are.
        QTest::newRow("trailing remark is code") << "x = 1  # one" << QStringList{} << "x = 1  # one";
        // Stars are removed from displayed code while the spaces around them stay, so "a * b"
        // shows as "a  b".
        QTest::newRow("stars removed") << "y = a * b\nf(**kw)" << QStringList{} << "y = a  b\nf(kw)";
        // Captured comment text is escaped HTML, so "<tag>" appears as "&lt;tag&gt;".
        QTest::newRow("markup escaped") << "if a < b && c:\n    # <tag>" << QStringList{"    # &lt;tag&gt;"}
                                        << "if a < b && c:\n    # <tag>";
        QTest::newRow("empty block") << "" << QStringList{} << "";
    }

    void codeColouring() {
        QFETCH(QString, code);
        QFETCH(QStringList, commentLines);
        QFETCH(QString, shown);
        const QString html = AnswerRichText::fromCode(code);
        // The capture is non-greedy so each comment span yields its own content; the expression is
        // static so it is compiled once for all rows.
        static const QRegularExpression comment(
            QStringLiteral("<span style=\"color:#66cc66;\">(.*?)</span>"));
        QStringList found;
        for (auto it = comment.globalMatch(html); it.hasNext();)
            found.append(it.next().captured(1));
        QCOMPARE(found, commentLines);
        QCOMPARE(visibleText(html), shown);
        // Every result, even the empty block's, carries the base code colour style.
        QVERIFY(html.contains(QStringLiteral("color:#ffffff;")));
    }

    void formatterCopiesCodeAndNamesTheFont() {
        AnswerFormatter formatter;
        const QString answer = QStringLiteral("Intro **ShopFlow**\n```python\nprint(2 * 3)\n```\nOutro");
        // copyText keeps only the code body as received, stars and final newline included; the
        // prose and the project name are left out.
        QCOMPARE(formatter.copyText(answer), QStringLiteral("print(2 * 3)\n"));
        QVERIFY(!formatter.monospaceFamily().isEmpty());
    }
};

ZAZ_TEST_GUI_MAIN(TestAnswerRichText)
#include "TestAnswerRichText.moc"
