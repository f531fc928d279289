#include "app/FloatingPanel.h"

#include "app/AppLog.h"
#include "app/PanelPlacement.h"
#include "app/platform/CaptureExclusion.h"
#include "app/platform/EveryDesktop.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

namespace {
// The window system clips to this shape, so the corners stay see-through even without a compositor.
QRegion roundedRegion(QSize size, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

FloatingPanel::FloatingPanel(QQmlEngine* engine, QSize size, int topOffset, int cornerRadius)
    : QQuickView(engine, nullptr) {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Non-activating: showing the panel (a global shortcut does it during a call) leaves the
    // keyboard where it is; on X11 its user time says so to the window manager. A click still
    // gives it the keyboard.
    setProperty("_q_showWithoutActivating", true);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setGeometry(panelGeometry(size, topOffset, QGuiApplication::primaryScreen()));
    setMinimumSize(size);
    setMaximumSize(size);
    if (cornerRadius > 0)
        setMask(roundedRegion(size, cornerRadius));
    m_excludedFromCapture = platform::excludeFromCapture(*this);
}

void FloatingPanel::orderFront() {
    // Asked again each time: a window manager forgets a window's states when it is hidden.
    platform::keepOnEveryDesktop(*this);
    show();
    raise();
}

bool FloatingPanel::load(const QUrl& source, const QVariantMap& properties) {
    setInitialProperties(properties);
    setSource(source);
    if (status() == QQuickView::Error) {
        for (const QQmlError& error : errors())
            qCWarning(lcApp).noquote() << QStringLiteral("❌ ") + error.toString();
        return false;
    }
    return true;
}
