#include "speech/ScreenshotManager.h"

#include "speech/DesktopSession.h"
#include "speech/ScreenshotPortal.h"
#include "speech/SpeechLog.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

ScreenshotManager::ScreenshotManager(QObject* parent)
    : ScreenshotManager(Method::Automatic, parent) {}

ScreenshotManager::ScreenshotManager(Method method, QObject* parent)
    : QObject(parent)
    , m_method(method) {}

QCoro::Task<std::optional<QImage>> ScreenshotManager::captureFullScreen() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Screenshot capture failed: no graphical session");
        co_return std::nullopt;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qCWarning(lcSpeech).noquote() << QStringLiteral("❌ No display found for screenshot");
        co_return std::nullopt;
    }
    // By session, not by Qt's platform: on XWayland the X screen holds only the X11 windows, so
    // the browser showing the interviewer's code would come out black.
    const bool portal =
        m_method == Method::Portal || (m_method == Method::Automatic && desktop::isWaylandSession());
    if (portal) {
        // Wayland clients cannot read the screen; the desktop portal takes the picture for them.
        const ScreenshotPortal::Result shot = co_await ScreenshotPortal::capture();
        if (!shot.image) {
            qCWarning(lcSpeech).noquote() << QStringLiteral("❌ Screenshot capture failed: ") + shot.error;
            co_return std::nullopt;
        }
        qCInfo(lcSpeech).noquote() << QStringLiteral("✅ Screenshot captured: %1x%2")
                                          .arg(shot.image->width())
                                          .arg(shot.image->height());
        co_return shot.image;
    }

    // Window 0 is the root window: the whole screen, drawn without the pointer.
    const QPixmap pixmap = screen->grabWindow(0);
    if (pixmap.isNull()) {
        qCWarning(lcSpeech).noquote()
            << QStringLiteral("❌ Screenshot capture failed: the screen could not be read");
        co_return std::nullopt;
    }
    QImage image = pixmap.toImage();
    qCInfo(lcSpeech).noquote()
        << QStringLiteral("✅ Screenshot captured: %1x%2").arg(image.width()).arg(image.height());
    co_return image;
}
