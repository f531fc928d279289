/*
 * Tests full-screen capture in two ways: read straight from an X server run under Xvfb, or
 * obtained through a fake desktop screenshot portal served on a private session bus. For each
 * Screenshot call, the fake returns a request path and later sends a Response signal with a code
 * and the URI of a picture it has written. PortalOnBus publishes the fake under the portal's name
 * for the span of one test and withdraws it afterwards. Each capture is awaited with awaitTask,
 * and then the image, the captured log lines and the portal's record of the call are checked. The
 * last test sets the session variables to show which method the default manager picks.
 */
#include "speech/ScreenshotManager.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/ColourWindow.h"
#include "tests/support/EnvironmentOverride.h"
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
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace {

// Started before main() creates the application, so that the xcb platform connects to them.
zaz::test::XvfbFixture g_xserver(QSize(1512, 982));
// The private session bus that the fake portal and the impostor connect to by its address.
zaz::test::SessionBusFixture g_sessionBus;

} // namespace

// Stands in for the desktop's screenshot portal, which does not run here: it answers the call
// with a request path and then, as the real one does, a Response signal on that path.
class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    // Pictures are written into folder, and the answers are sent over bus.
    FakeScreenshotPortal(QDBusConnection bus, QString folder)
        : m_bus(std::move(bus))
        , m_folder(std::move(folder)) {}

    // Set by the test before a call: the picture to hand back and the response code, where 0 means
    // success.
    QImage picture;
    uint response = 0;
    // Filled in by each call for the test to check: the number of calls, the options of the last
    // one and the file it wrote.
    int calls = 0;
    QVariantMap lastOptions;
    QString lastFile;
    // Another client of the bus that answers first, naming a file of its own.
    std::optional<QDBusConnection> impostor;
    // The file that the impostor names in its answers.
    QString decoyFile;

public slots:
    // The caller's message is taken so that the request path can be built from the caller's unique
    // bus name.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        ++calls;
        lastOptions = options;
        // The unique name, without its leading colon and with dots turned into underscores, plus
        // the caller's handle_token gives the path the caller can predict; for example :1.42 with
        // token t gives .../request/1_42/t.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        // The file name is always the same, so lastFile points at the picture of the latest call.
        lastFile = m_folder + QStringLiteral("/Screenshot.png");
        picture.save(lastFile);
        if (!impostor) {
            // The answer goes out 20 ms after the reply carrying the path, as a separate signal on
            // that path.
            QTimer::singleShot(20, this,
                               [this, path] { m_bus.send(responseSignal(path, response, lastFile)); });
            return QDBusObjectPath(path);
        }
        // The impostor keeps answering until the portal does, so that some of its answers arrive
        // while the caller waits.
        auto* impostorAnswers = new QTimer(this);
        connect(impostorAnswers, &QTimer::timeout, this,
                [this, path] { impostor->send(responseSignal(path, 0, decoyFile)); });
        // The timer is parented to the portal; every millisecond the impostor sends a success
        // answer that names the decoy file on the same request path.
        impostorAnswers->start(1);
        // After 200 ms the timer is deleted before the real answer is sent, so no decoy follows
        // the portal's own answer.
        QTimer::singleShot(200, this, [this, path, impostorAnswers] {
            delete impostorAnswers;
            m_bus.send(responseSignal(path, response, lastFile));
        });
        return QDBusObjectPath(path);
    }

private:
    // Builds the Response signal of org.freedesktop.portal.Request on the request path: the code,
    // then a map holding the file as a file URI.
    static QDBusMessage responseSignal(const QString& path, uint code, const QString& file) {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
        return signal;
    }

    QDBusConnection m_bus;
    QString m_folder;
};

// The fake portal on the private bus under the portal's name while it lives, with a picture of
// the screen's size in one colour.
class PortalOnBus {
public:
    // A pixel of this colour shows that a capture came from the portal's picture, as the checks
    // below compare.
    static inline const QColor kColour{10, 120, 250};

    PortalOnBus()
        : m_bus(QDBusConnection::connectToBus(g_sessionBus.address(), QStringLiteral("fake-portal")))
        , portal(m_bus, m_pictures.path()) {
        // The picture is the same size as the Xvfb screen, so portal and X captures are checked
        // against one size.
        portal.picture = QImage(1512, 982, QImage::Format_RGB32);
        portal.picture.fill(kColour);
        // The service name is claimed only if the object was exported, and isRegistered reports
        // whether both succeeded.
        m_registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                            QDBusConnection::ExportAllSlots) &&
                       m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // The name and the object are given up before the connection is closed, so that a later test
    // can publish a new fake.
    ~PortalOnBus() {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool isRegistered() const { return m_registered; }
    QString folder() const { return m_pictures.path(); }

private:
    QTemporaryDir m_pictures;
    QDBusConnection m_bus;
    bool m_registered = false;

public:
    // Declared after m_pictures and m_bus because members are built in declaration order, and the
    // portal's constructor takes both.
    FakeScreenshotPortal portal;
};

class TestScreenshotManager : public QObject {
    Q_OBJECT

private slots:
    // Stops early, with the fixture's error, if the X server did not start or Qt did not reach it
    // through xcb.
    void initTestCase() {
        QVERIFY2(g_xserver.isRunning(), qPrintable(g_xserver.error()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QGuiApplication::primaryScreen());
    }

    // A manager built without a method captures the whole 1512x982 screen and logs exactly one
    // line.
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
        zaz::test::ColourWindow window(colour);
        window.setGeometry(geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer rests in the middle of the window; it must not show in the picture.
        QCursor::setPos(QGuiApplication::primaryScreen(), geometry.center());
        // Gives the window and the pointer move time to take effect before the capture.
        QTest::qWait(200);

        ScreenshotManager screenshots;
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(1512, 982));
        // Two pixels are left out at each edge, so only the inside of the window is checked; for
        // the red row that is x 42 to 357 and y 32 to 267.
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
        // No fake is on the bus, so the portal call fails; the end of the log line carries the
        // error text, so only its start is compared.
        zaz::test::LogCapture log;
        ScreenshotManager screenshots(ScreenshotManager::Method::Portal);
        QVERIFY(!zaz::test::awaitTask(screenshots.captureFullScreen()).has_value());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(
                     QStringLiteral("❌ Screenshot capture failed: the desktop has no screenshot portal (")),
                 qPrintable(log.lines().first()));
    }

    void portal_data() {
        QTest::addColumn<uint>("response");
        QTest::addColumn<QString>("logLine");
        // Response 0 yields the picture; any other code, here 1, is logged with its number and
        // yields no image.
        QTest::newRow("picture") << 0u << "✅ Screenshot captured: 1512x982";
        QTest::newRow("cancelled by the user")
            << 1u
            << "❌ Screenshot capture failed: the screenshot portal refused "
               "(response 1)";
    }

    void portal() {
        QFETCH(uint, response);
        QFETCH(QString, logLine);
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());
        // The code the fake will answer with.
        fake.portal.response = response;

        zaz::test::LogCapture log;
        ScreenshotManager screenshots(ScreenshotManager::Method::Portal);
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        QCOMPARE(log.lines(), QStringList{logLine});
        // The manager must ask the portal for a capture without its interactive dialog.
        QCOMPARE(fake.portal.lastOptions.value(QStringLiteral("interactive")).toBool(), false);
        if (response == 0) {
            QVERIFY(image.has_value());
            QCOMPARE(image->size(), QSize(1512, 982));
            // (700, 500) lies inside the fake's picture, which is filled entirely with one colour.
            QCOMPARE(image->pixelColor(700, 500).rgb(), PortalOnBus::kColour.rgb());
            // The file the portal wrote is not left behind.
            QVERIFY(!QFile::exists(fake.portal.lastFile));
        } else {
            QVERIFY(!image.has_value());
        }
    }

    // Only the portal's own answer is taken: another client naming a file first changes nothing,
    // and its file is neither read nor deleted.
    void portalAnswersOnlyFromThePortal() {
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());
        // A second connection on the same bus plays the impostor.
        fake.portal.impostor =
            QDBusConnection::connectToBus(g_sessionBus.address(), QStringLiteral("impostor"));
        QVERIFY(fake.portal.impostor->isConnected());
        fake.portal.decoyFile = fake.folder() + QStringLiteral("/decoy.png");
        QImage decoy(1512, 982, QImage::Format_RGB32);
        // The decoy is red, so if it were read the pixel check below would fail.
        decoy.fill(Qt::red);
        QVERIFY(decoy.save(fake.portal.decoyFile));

        ScreenshotManager screenshots(ScreenshotManager::Method::Portal);
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        // The optional's copy of the connection is released before the named connection is closed.
        fake.portal.impostor.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
        QVERIFY(image.has_value());
        QCOMPARE(image->pixelColor(700, 500).rgb(), PortalOnBus::kColour.rgb());
        QVERIFY(QFile::exists(fake.portal.decoyFile));
    }

    // By the session, not by Qt's platform (xcb here): in a Wayland session the X screen holds
    // only the XWayland windows, so the picture comes from the portal.
    void automaticFollowsTheSession_data() {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("portal");
        QTest::newRow("X11 session") << QByteArray("x11") << QByteArray() << false;
        QTest::newRow("Wayland session") << QByteArray("wayland") << QByteArray() << true;
        QTest::newRow("Wayland compositor, no session type")
            << QByteArray() << QByteArray("wayland-0") << true;
    }

    void automaticFollowsTheSession() {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, portal);
        // Both variables are set for each row, and an empty value is one of the cases.
        zaz::test::EnvironmentOverride environment;
        environment.set("XDG_SESSION_TYPE", sessionType);
        environment.set("WAYLAND_DISPLAY", waylandDisplay);
        PortalOnBus fake;
        QVERIFY(fake.isRegistered());

        ScreenshotManager screenshots;
        const std::optional<QImage> image = zaz::test::awaitTask(screenshots.captureFullScreen());
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(1512, 982));
        // The portal is called once for a Wayland session, whether shown by the session type or by
        // WAYLAND_DISPLAY, and never for X11, where Xvfb supplies the picture.
        QCOMPARE(fake.portal.calls, portal ? 1 : 0);
        // The pixel at (5, 5) has the portal's colour exactly when the portal made the picture.
        QCOMPARE(image->pixelColor(5, 5).rgb() == PortalOnBus::kColour.rgb(), portal);
    }
};

ZAZ_TEST_GUI_MAIN(TestScreenshotManager)
#include "TestScreenshotManager.moc"
