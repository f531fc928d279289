#include "speech/ScreenshotManager.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionBusFixture.h"
#include "tests/support/TestMain.h"
#include "tests/support/XvfbFixture.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Started before main() creates the application, so that the xcb platform connects to them.
zaz::test::XvfbFixture g_xserver(QSize(1512, 982));
zaz::test::SessionBusFixture g_sessionBus;

class ColourWindow : public QRasterWindow {
public:
    explicit ColourWindow(QColor colour)
        : m_colour(colour) {
        setFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

} // namespace

// Stands in for the desktop's screenshot portal, which does not run here: it answers the call
// with a request path and then, as the real one does, a Response signal on that path.
class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    FakeScreenshotPortal(QDBusConnection bus, QString folder)
        : m_bus(std::move(bus))
        , m_folder(std::move(folder)) {}

    QImage picture;
    uint response = 0;
    QVariantMap lastOptions;
    QString lastFile;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        lastOptions = options;
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        lastFile = m_folder + QStringLiteral("/Screenshot.png");
        picture.save(lastFile);
        QTimer::singleShot(20, this, [this, path] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response
                   << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(lastFile).toString()}};
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    QString m_folder;
};

class TestScreenshotManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(g_xserver.isRunning(), qPrintable(g_xserver.error()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QGuiApplication::primaryScreen());
    }

    void capturesTheWholeScreen() {
        zaz::test::LogCapture log;
        ScreenshotManager screenshots;
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(1512, 982));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("✅ Screenshot captured: 1512x982")});
    }

    void windowAppearsWithoutThePointer_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("red, top left") << QColor(220, 30, 40) << QRect(40, 30, 320, 240);
        QTest::newRow("green, lower right") << QColor(20, 200, 90) << QRect(1100, 700, 300, 200);
    }

    void windowAppearsWithoutThePointer() {
        QFETCH(QColor, colour);
        QFETCH(QRect, geometry);
        ColourWindow window(colour);
        window.setGeometry(geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer rests in the middle of the window; it must not show in the picture.
        QCursor::setPos(QGuiApplication::primaryScreen(), geometry.center());
        QTest::qWait(200);

        ScreenshotManager screenshots;
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(1512, 982));
        const QRect inner = geometry.adjusted(2, 2, -2, -2);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                if (image->pixelColor(x, y).rgb() != colour.rgb())
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3")
                                         .arg(x)
                                         .arg(y)
                                         .arg(image->pixelColor(x, y).name())));
        // Outside the window the screen is left as it was.
        QVERIFY(image->pixelColor(geometry.left() - 10, geometry.top() - 10).rgb() != colour.rgb());
    }

    // ---- the desktop portal, as used on Wayland -------------------------------------------

    void portalWithoutAPortal() {
        zaz::test::LogCapture log;
        ScreenshotManager screenshots(ScreenshotManager::Method::Portal);
        QVERIFY(!zaz::test::awaitTask(screenshots.captureFullScreen()).has_value());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(QStringLiteral("❌ Screenshot capture failed: ")));
    }

    void portal_data() {
        QTest::addColumn<uint>("response");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("picture") << 0u << "✅ Screenshot captured: 1512x982";
        QTest::newRow("cancelled by the user")
            << 1u
            << "❌ Screenshot capture failed: the screenshot portal refused "
               "(response 1)";
    }

    void portal() {
        QFETCH(uint, response);
        QFETCH(QString, logLine);
        QTemporaryDir pictures;
        QDBusConnection bus =
            QDBusConnection::connectToBus(g_sessionBus.address(), QStringLiteral("fake-portal"));
        QVERIFY(bus.isConnected());
        FakeScreenshotPortal portal(bus, pictures.path());
        portal.response = response;
        portal.picture = QImage(1512, 982, QImage::Format_RGB32);
        portal.picture.fill(QColor(10, 120, 250));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        zaz::test::LogCapture log;
        ScreenshotManager screenshots(ScreenshotManager::Method::Portal);
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        QCOMPARE(log.lines(), QStringList{logLine});
        QCOMPARE(portal.lastOptions.value(QStringLiteral("interactive")).toBool(), false);
        if (response == 0) {
            QVERIFY(image.has_value());
            QCOMPARE(image->size(), QSize(1512, 982));
            QCOMPARE(image->pixelColor(700, 500).rgb(), QColor(10, 120, 250).rgb());
            // The file the portal wrote is not left behind.
            QVERIFY(!QFile::exists(portal.lastFile));
        } else {
            QVERIFY(!image.has_value());
        }

        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
};

ZAZ_TEST_GUI_MAIN(TestScreenshotManager)
#include "TestScreenshotManager.moc"
