#include "app/platform/EveryDesktop.h"

#include "app/AppLog.h"
#include "app/platform/SwayPlacement.h"
#include "app/platform/X11StateHints.h"
#include "speech/DesktopSession.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

// X11 window managers (and the Wayland compositors that manage XWayland windows) read the EWMH
// hints; sway reads none of them but takes requests on its IPC socket. A native Wayland window
// has no say over its place or stacking; there the compositor (or a window rule the user adds)
// decides.
namespace {

void logSessionOnce(bool x11, bool sway) {
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    if (x11 && !desktop::isWaylandSession())
        qCInfo(lcApp).noquote() << QStringLiteral(
            "🖥️ X11 session: the panels ask to stay above other windows and "
            "on every desktop; the window manager decides");
    else if (x11)
        qCInfo(lcApp).noquote() << QStringLiteral(
            "🖥️ XWayland: the panels ask to stay above other windows and on "
            "every desktop; the compositor decides");
    else
        qCInfo(lcApp).noquote() << QStringLiteral(
                                       "🖥️ %1 session: the compositor decides whether the panels stay "
                                       "above other windows and on every desktop")
                                       .arg(QGuiApplication::platformName());
    if (sway)
        qCInfo(lcApp).noquote() << QStringLiteral(
            "🖥️ Sway: the panels ask sway to float them at their place "
            "on every workspace");
}

} // namespace

namespace platform {

void keepOnEveryDesktop(QWindow& window) {
    const QString platform = qGuiApp ? QGuiApplication::platformName() : QString();
    auto* x11 = platform == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Only windows sway shows itself: its own Wayland clients and those of its XWayland.
    const QString swaySocket = connection || platform.startsWith(QLatin1String("wayland"))
                                   ? qEnvironmentVariable("SWAYSOCK")
                                   : QString();
    logSessionOnce(connection != nullptr, !swaySocket.isEmpty());
    if (connection)
        askX11WindowManager(window, connection);
    // Sway places a window when it maps it; one already shown keeps its place.
    if (!swaySocket.isEmpty() && !window.isVisible())
        SwayPlacement::request(window, swaySocket);
}

} // namespace platform
