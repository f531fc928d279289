/*
 * Tests the QML answer views in a real window: the copy button, FormattedAnswerView and
 * AnswerLinks. Each test builds its QML from a string through an engine and window made fresh in
 * init and destroyed in cleanup. It then reads properties of the items it finds by object name,
 * "answerText" for prose and "answerCode" for code, and where layout matters it checks their scene
 * positions or a grab of the window. Link tests replace the desktop's URL handlers with a
 * LinkCatcher so opening a link only records it, and a scope guard puts the handlers back.
 */
#include "tests/support/QuickItems.h"
#include "tests/support/TestMain.h"
#include "ui/AnswerLinks.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <memory>

// Registers the statically linked QML plugins so that "import ZazizeRU.Ui" and its theme module
// resolve.
Q_IMPORT_QML_PLUGIN(ZazizeRU_ThemePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)

// Stands in for the desktop's URL handlers: records what would have been opened.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to handle, in the order received.
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.append(url); }
};

class TestAnswerViews : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    // Both are recreated for each test function so no item carries over; cleanup resets the window
    // before the engine that created its items.
    std::unique_ptr<QQuickWindow> m_window;

    // Creates a view of the ZazizeRU.Ui module inside a shown window.
    QQuickItem* show(const QByteArray& qml) {
        QQmlComponent component(m_engine.get());
        // The two imports are prepended to every snippet, so callers pass only the root object.
        component.setData("import QtQuick\nimport ZazizeRU.Ui\n" + qml,
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // Errors are only logged; the null item that follows makes the caller's QVERIFY fail.
        if (component.isError())
            qWarning() << component.errors();
        auto* item = qobject_cast<QQuickItem*>(component.create());
        if (!item)
            return nullptr;
        // The QObject parent makes the window own the item, and the parent item places it in the
        // scene.
        item->setParent(m_window.get());
        item->setParentItem(m_window->contentItem());
        m_window->show();
        // Waits until the window is exposed so items are laid out before they are read; gives null
        // if it never is.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return item;
    }

    static QString label(QQuickItem* button) {
        // An empty string when the button has no child named "copyLabel".
        auto* text = button->findChild<QQuickItem*>(QStringLiteral("copyLabel"));
        return text ? text->property("text").toString() : QString();
    }

    void click(QQuickItem* item) { zaz::test::click(m_window.get(), item); }

private slots:
    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(450, 650);
        // Known text on the clipboard, so the empty-block case proves a copy of "" really
        // overwrote it.
        QGuiApplication::clipboard()->setText(QStringLiteral("previous contents"));
    }

    void cleanup() {
        m_window.reset();
        m_engine.reset();
    }

    void copyPutsTheRightTextOnTheClipboard_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("copied");
        // Prose is copied untrimmed, with its outer spaces.
        QTest::newRow("prose only") << "  Just talk about it.  "
                                    << "  Just talk about it.  ";
        QTest::newRow("one block") << "Use this:\n```python\nprint(2 * 3)\n```\nDone."
                                   << "print(2 * 3)\n";
        // Two blocks are joined with a blank line and keep their stars.
        QTest::newRow("two blocks") << "A\n```\nx = 1\n```\nB\n```js\ny(**z)\n```"
                                    << "x = 1\n\n\ny(**z)\n";
        QTest::newRow("one-line fence copies everything") << "```python print(1)```"
                                                          << "```python print(1)```";
        QTest::newRow("empty block") << "```\n```"
                                     << "";
    }

    void copyPutsTheRightTextOnTheClipboard() {
        QFETCH(QString, answer);
        QFETCH(QString, copied);
        QQuickItem* button = show("AnswerCopyButton { alwaysShow: true }");
        QVERIFY(button);
        button->setProperty("answer", answer);
        QCOMPARE(label(button), QStringLiteral("Copy"));

        click(button);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // The copy is plain text only; no HTML is offered with it.
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
        QCOMPARE(label(button), QStringLiteral("Copied!"));
        // The label returns to "Copy" by itself within four seconds.
        QTRY_COMPARE_WITH_TIMEOUT(label(button), QStringLiteral("Copy"), 4000);
    }

    void copyButtonShowsOnHover() {
        QQuickItem* button = show("AnswerCopyButton { answer: \"hi\" }");
        QVERIFY(button);
        // Without alwaysShow and without hover the button ends hidden; QTRY waits out any fade.
        QTRY_VERIFY(!button->isVisible());
        button->setProperty("isHovered", true);
        // Hovering brings the opacity up to full before the button counts as visible.
        QTRY_COMPARE(button->opacity(), 1.0);
        QVERIFY(button->isVisible());
        button->setProperty("isHovered", false);
        QTRY_VERIFY(!button->isVisible());
    }

    void answerRendersTextAndCodeInOrder() {
        QQuickItem* view = show("FormattedAnswerView { width: 400 }");
        QVERIFY(view);
        // Two prose and two code segments that alternate, with a project name in bold and stars in
        // the code.
        view->setProperty("answer", QStringLiteral("First **PaymentHub**\n```python\n# note\nx = 2 * 3\n```\n"
                                                   "Then\n```\ny = 1\n```"));
        const QList<QQuickItem*> prose = zaz::test::visibleItems(view, QStringLiteral("answerText"));
        const QList<QQuickItem*> code = zaz::test::visibleItems(view, QStringLiteral("answerCode"));
        QCOMPARE(prose.size(), 2);
        QCOMPARE(code.size(), 2);
        // Top to bottom the pieces alternate as in the answer (once the column has laid them out).
        const auto kindsTopDown = [&] {
            QList<QPair<qreal, QString>> placed;
            for (QQuickItem* item : prose + code)
                placed.append({item->mapToScene({0, 0}).y(), item->objectName()});
            // Sorts by y, with the object name as the tie-breaker.
            std::sort(placed.begin(), placed.end());
            QStringList kinds;
            for (const auto& [y, kind] : placed)
                kinds.append(kind);
            return kinds;
        };
        // Retried because the column lays its items out after the answer changes.
        QTRY_COMPARE(kindsTopDown(), (QStringList{"answerText", "answerCode", "answerText", "answerCode"}));
        QVERIFY(prose.at(0)->mapToScene({0, 0}).y() < prose.at(1)->mapToScene({0, 0}).y());

        // The prose colour is compared on its RGB value only.
        QCOMPARE(prose.at(0)->property("color").value<QColor>().rgb(),
                 QColor::fromRgbF(0.51f, 0.78f, 0.52f).rgb());
        // The bold project name carries its accent colour in the rich text.
        QVERIFY(prose.at(0)->property("text").toString().contains(QStringLiteral("#66ccff")));
        const QFont codeFont = code.at(0)->property("font").value<QFont>();
        // Code is drawn at 13 pixels in a fixed-pitch font, and its stars are gone from the shown
        // text.
        QCOMPARE(codeFont.pixelSize(), 13);
        QVERIFY(QFontInfo(codeFont).fixedPitch());
        QVERIFY(!code.at(0)->property("text").toString().contains(QLatin1Char('*')));
        QVERIFY(view->height() > 0);
    }

    // Prose without markup is drawn as written, without a rich-text document; markup that
    // arrives later in the stream turns the same item into rich text.
    void plainProseIsShownAsWritten() {
        QQuickItem* view = show("FormattedAnswerView { width: 400 }");
        QVERIFY(view);
        // Holds "<b>", "&", a double space and an unclosed "**", none of which change anything, so
        // the item stays plain text; adding "**" below closes the bold and turns it rich.
        const QString plain = QStringLiteral("Compare <b>x</b> & y,  twice\nthen **more");
        view->setProperty("answer", plain);
        const QList<QQuickItem*> prose = zaz::test::visibleItems(view, QStringLiteral("answerText"));
        QCOMPARE(prose.size(), 1);
        QCOMPARE(prose.at(0)->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(prose.at(0)->property("text").toString(), plain);

        view->setProperty("answer", plain + QStringLiteral("**"));
        // The same item objects stay in place; only their format changes.
        QCOMPARE(zaz::test::visibleItems(view, QStringLiteral("answerText")), prose);
        QCOMPARE(prose.at(0)->property("textFormat").toInt(), int(Qt::RichText));
        QVERIFY(prose.at(0)->property("text").toString().contains(QStringLiteral("font-weight:600")));
    }

    // A plain paragraph's words stand where rich text puts them: each line's ink starts within a
    // pixel (the two round fractional line positions differently).
    void plainProseStandsWhereRichTextWould() {
        const QByteArray paragraph = "Batching cut the database load by about eighty percent, and p99 write "
                                     "latency dropped to under a hundred milliseconds.";
        // A view and a reference rich Text with the same width, pixel size, wrapping and line
        // height, the reference 300 pixels lower.
        QQuickItem* pair =
            show("Item { width: 400; height: 600\n"
                 "property alias view: view\nproperty alias rich: rich\n"
                 "FormattedAnswerView { id: view; width: 400; answer: \"" +
                 paragraph +
                 "\" }\n"
                 "Text { id: rich; y: 300; width: 400; textFormat: Text.RichText; wrapMode: "
                 "Text.Wrap; font.pixelSize: 14; lineHeightMode: Text.FixedHeight; "
                 "lineHeight: view.proseLineHeight; text: '<span style=\"white-space:pre-wrap;\">" +
                 paragraph + "</span>' } }");
        QVERIFY(pair);
        auto* view = pair->property("view").value<QQuickItem*>();
        auto* rich = pair->property("rich").value<QQuickItem*>();
        const QList<QQuickItem*> prose = zaz::test::visibleItems(view, QStringLiteral("answerText"));
        QCOMPARE(prose.size(), 1);
        QCOMPARE(prose.first()->property("textFormat").toInt(), int(Qt::PlainText));
        // Waits until the reference has wrapped past 40 pixels, then until the view's height
        // matches it.
        QTRY_VERIFY(rich->height() > 40);
        QTRY_COMPARE(view->height(), rich->height());

        const QImage shot = m_window->grabWindow();
        // The bottom-right pixel is taken as the background colour.
        const QRgb paper = shot.pixel(shot.width() - 1, shot.height() - 1);
        // Where each line's ink starts, from the item's top.
        const auto lineTops = [&](const QQuickItem* item) {
            const int top = int(item->mapToScene({0, 0}).y());
            QList<int> tops;
            bool inked = false;
            // Scans 120 rows from the item's top; a row has ink when any of its first 400 pixels
            // differs from the background, and a line starts where ink follows an inkless row.
            for (int y = top; y < top + 120; ++y) {
                bool ink = false;
                for (int x = 0; x < 400 && !ink; ++x)
                    ink = shot.pixel(x, y) != paper;
                if (ink && !inked)
                    tops.append(y - top);
                inked = ink;
            }
            return tops;
        };
        const QList<int> richTops = lineTops(rich);
        const QList<int> plainTops = lineTops(view);
        // The paragraph wraps to three lines at this width in both items.
        QCOMPARE(richTops.size(), 3);
        QCOMPARE(plainTops.size(), richTops.size());
        for (qsizetype line = 0; line < richTops.size(); ++line)
            QVERIFY2(std::abs(plainTops.at(line) - richTops.at(line)) <= 1,
                     qPrintable(QStringLiteral("line %1: %2 against %3")
                                    .arg(line)
                                    .arg(plainTops.at(line))
                                    .arg(richTops.at(line))));
    }

    // As an answer streams in, the items of finished blocks stay as they are; only the last one
    // takes the new text.
    void streamingKeepsTheItemsOfFinishedBlocks() {
        QQuickItem* view = show("FormattedAnswerView { width: 400 }");
        QVERIFY(view);
        // A paragraph with markup (rich text) before one without (plain text).
        const QString start = QStringLiteral("First *paragraph*.\n\nSecond one\n```py\nx = 1\n```\nAfter");
        view->setProperty("answer", start);
        const QList<QQuickItem*> prose = zaz::test::visibleItems(view, QStringLiteral("answerText"));
        const QList<QQuickItem*> code = zaz::test::visibleItems(view, QStringLiteral("answerCode"));
        QCOMPARE(prose.size(), 3);
        QCOMPARE(code.size(), 1);

        // Appended text only extends the last paragraph.
        view->setProperty("answer", start + QStringLiteral(" the block, more words"));
        QCOMPARE(zaz::test::visibleItems(view, QStringLiteral("answerText")), prose);
        QCOMPARE(zaz::test::visibleItems(view, QStringLiteral("answerCode")), code);
        QVERIFY(prose.at(2)->property("text").toString().contains(QStringLiteral("more words")));
        QVERIFY(!prose.at(1)->property("text").toString().contains(QStringLiteral("more words")));

        // Two paragraphs stand as in one text with a blank line between; segments stand 10 apart.
        QQuickItem* whole = show("Text { width: 400; textFormat: Text.RichText; wrapMode: Text.Wrap; "
                                 "font.pixelSize: 14; lineHeightMode: Text.FixedHeight }");
        QVERIFY(whole);
        whole->setProperty("lineHeight", prose.at(0)->property("lineHeight"));
        whole->setProperty("text", QStringLiteral("<span style=\"white-space:pre-wrap;\">First paragraph."
                                                  "<br/><br/>Second one</span>"));
        QCOMPARE(prose.at(0)->property("textFormat").toInt(), int(Qt::RichText));
        QCOMPARE(prose.at(1)->property("textFormat").toInt(), int(Qt::PlainText));
        const QQuickItem* secondBlock = prose.at(1)->parentItem();
        // From the top of the first paragraph to the bottom of the second block spans exactly the
        // reference's height.
        QTRY_COMPARE(secondBlock->mapToScene({0, secondBlock->height()}).y() -
                         prose.at(0)->mapToScene({0, 0}).y(),
                     whole->height());
        const qreal secondBottom = secondBlock->mapToScene({0, secondBlock->height()}).y();
        // The code block starts exactly 10 pixels below the end of the text segment.
        QCOMPARE(code.first()->parentItem()->mapToScene({0, 0}).y() - secondBottom, 10.0);
    }

    void openingALinkGoesOnlyToWebAndMail_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/docs" << true;
        QTest::newRow("mailto") << "mailto:hr@example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("other program") << "zaztest-app://run?cmd=x" << false;
    }

    // The desktop's handler for each scheme is replaced by this test, so nothing is really opened.
    void openingALinkGoesOnlyToWebAndMail() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        LinkCatcher catcher;
        // Every scheme tried below is replaced, including those that must not open, so a wrong
        // open is recorded instead of launched.
        for (const char* scheme : {"https", "mailto", "file", "zaztest-app"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "handle");
        // Handlers are restored when the function exits, even after a failing QCOMPARE returns
        // early.
        const auto unset = qScopeGuard([] {
            for (const char* scheme : {"https", "mailto", "file", "zaztest-app"})
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        });
        AnswerLinks links;
        // open reports whether it passed the link on to the desktop.
        QCOMPARE(links.open(link), opened);
        QCOMPARE(catcher.urls, opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    }

    void clickingALinkInAnAnswerOpensIt() {
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "handle");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        QQuickItem* view =
            show("FormattedAnswerView { width: 400; answer: \"[Documentation](https://example.com/docs)\" }");
        QVERIFY(view);
        const QList<QQuickItem*> prose = zaz::test::visibleItems(view, QStringLiteral("answerText"));
        QCOMPARE(prose.size(), 1);
        QTRY_VERIFY(prose.first()->height() > 0);
        // Clicks near the start of the first line, where the link label begins.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, prose.first()->mapToScene({10, 8}).toPoint());
        QTRY_COMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/docs"))});
    }

    void blankAnswerKeepsItsSpaces() {
        QQuickItem* view = show("FormattedAnswerView { width: 400; answer: \"   \" }");
        QVERIFY(view);
        const QList<QQuickItem*> prose = zaz::test::visibleItems(view, QStringLiteral("answerText"));
        QCOMPARE(prose.size(), 1);
        // A blank answer shows its spaces as they are, in one prose item.
        QCOMPARE(prose.first()->property("text").toString(), QStringLiteral("   "));
    }
};

ZAZ_TEST_GUI_MAIN(TestAnswerViews)
#include "TestAnswerViews.moc"
