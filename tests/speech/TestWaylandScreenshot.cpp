// Screenshots in a Wayland session, taken by a client of its XWayland as the program is by
// default there: a private headless sway, and on a private session bus the real desktop portal
// with its wlroots back-end, which takes the picture with grim.

#include "speech/ScreenshotManager.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/DesktopPortalFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SwayFixture.h"
#include "tests/support/TestMain.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <optional>

namespace {

// Started before main() creates the application, so that it becomes a client of the compositor's
// XWayland; without a compositor it runs off screen, only to say why it skips.
zaz::test::SwayFixture g_sway(QSize(1280, 800));
const bool g_inSession = [] {
    if (g_sway.isRunning())
        g_sway.enterSession();
    qputenv("QT_QPA_PLATFORM", g_sway.isRunning() ? "xcb" : "offscreen");
    return true;
}();
zaz::test::DesktopPortalFixture g_portal;

constexpr int kTimeoutMs = 30000;

// The first pixel of `area` that is not `colour`, described; empty when all are.
QString firstPixelNotOf(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() != colour.rgb())
                return QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(image.pixelColor(x, y).name());
    return {};
}

const QColor kColour(20, 120, 220);
const QRect kPlace(300, 200, 400, 300);

// Where a window's own content sits on the output, sway's decorations left out.
std::optional<QRect> contentOf(const QString& title) {
    QList<QJsonObject> pending{g_sway.query(QStringLiteral("get_tree")).object()};
    while (!pending.isEmpty()) {
        const QJsonObject node = pending.takeLast();
        if (node.value(QLatin1String("name")).toString() == title) {
            const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
            const QJsonObject window = node.value(QLatin1String("window_rect")).toObject();
            return QRect(rect.value(QLatin1String("x")).toInt() + window.value(QLatin1String("x")).toInt(),
                         rect.value(QLatin1String("y")).toInt() + window.value(QLatin1String("y")).toInt(),
                         window.value(QLatin1String("width")).toInt(),
                         window.value(QLatin1String("height")).toInt());
        }
        for (const QLatin1String children : {QLatin1String("nodes"), QLatin1String("floating_nodes")}) {
            for (const QJsonValue& child : node.value(children).toArray())
                pending.append(child.toObject());
        }
    }
    return std::nullopt;
}

} // namespace

class TestWaylandScreenshot : public QObject {
    Q_OBJECT

    QProcess m_window;

private slots:
    void initTestCase() {
        Q_UNUSED(g_inSession);
        if (!g_sway.isRunning())
            QSKIP(qPrintable(QStringLiteral("the compositor cannot start here: ") + g_sway.error()));
        QVERIFY2(g_portal.isRunning(), qPrintable(g_portal.error()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void cleanupTestCase() {
        m_window.terminate();
        m_window.waitForFinished(10000);
    }

    // A desktop without the portal: no picture, one clear line, and no reading of the X screen
    // instead, which would show nothing of the Wayland windows.
    void withoutAPortal() {
        zaz::test::LogCapture log;
        ScreenshotManager screenshots;
        QVERIFY(!zaz::test::awaitTask(screenshots.captureFullScreen()).has_value());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(
                     QStringLiteral("❌ Screenshot capture failed: the desktop has no screenshot portal (")),
                 qPrintable(log.lines().first()));
    }

    // A native Wayland window of a known colour, placed by the test, is on the portal's picture.
    void throughThePortal() {
        QVERIFY2(g_portal.install(), qPrintable(g_portal.error()));
        QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
        native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_window.setProcessEnvironment(native);
        m_window.start(QStringLiteral(ZAZ_COLOUR_WINDOW), {kColour.name(), QStringLiteral("known colour")});
        // Asked again until it holds: the window may not be there yet, or still settling its size.
        const QString place = QStringLiteral("[title=\"^known colour$\"] floating enable, resize set %1 %2, "
                                             "move absolute position %3 %4")
                                  .arg(kPlace.width())
                                  .arg(kPlace.height())
                                  .arg(kPlace.x())
                                  .arg(kPlace.y());
        std::optional<QRect> content;
        QVERIFY(QTest::qWaitFor(
            [&] {
                content = contentOf(QStringLiteral("known colour"));
                if (content && kPlace.contains(*content) && content->width() > kPlace.width() / 2)
                    return true;
                g_sway.command(place);
                return false;
            },
            kTimeoutMs));

        // The compositor draws the placed window a little after its place is reported: pictures are
        // taken until one shows it.
        zaz::test::LogCapture log;
        ScreenshotManager screenshots;
        const QRect inner = content->adjusted(2, 2, -2, -2);
        std::optional<QImage> image;
        QString wrongPixel;
        const bool shown = QTest::qWaitFor(
            [&] {
                image = zaz::test::awaitTask(screenshots.captureFullScreen(), kTimeoutMs);
                wrongPixel = image ? firstPixelNotOf(*image, inner, kColour) : QStringLiteral("no picture");
                return wrongPixel.isEmpty();
            },
            kTimeoutMs);
        QVERIFY2(shown, qPrintable(wrongPixel));
        QVERIFY(!log.lines().isEmpty());
        for (const QString& line : log.lines())
            QCOMPARE(line, QStringLiteral("✅ Screenshot captured: 1280x800"));
        QCOMPARE(image->size(), QSize(1280, 800));
        QVERIFY(image->pixelColor(content->left() - 10, content->top() - 10).rgb() != kColour.rgb());

        // What reading the X screen would have given: XWayland's screen holds no Wayland window.
        ScreenshotManager xScreen(ScreenshotManager::Method::ScreenGrab);
        const std::optional<QImage> x11 = zaz::test::awaitTask(xScreen.captureFullScreen());
        QVERIFY(!x11 || x11->pixelColor(content->center()).rgb() != kColour.rgb());
    }
};

ZAZ_TEST_GUI_MAIN(TestWaylandScreenshot)
#include "TestWaylandScreenshot.moc"
