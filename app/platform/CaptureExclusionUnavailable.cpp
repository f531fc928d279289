#include "app/AppLog.h"
#include "app/platform/CaptureExclusion.h"

// X11 and Wayland have no way for a client to hide its window from capture: any client (or the
// compositor's screencast portal) can read every window. Say so once, when the first panel appears.
namespace platform {

bool excludeFromCapture(QWindow&) {
    static const bool logged = [] {
        qCWarning(lcApp).noquote() << QStringLiteral(
            "⚠️ Screen-capture exclusion is not available on X11 or Wayland; "
            "the panels will appear in screenshots and screen shares");
        return true;
    }();
    Q_UNUSED(logged);
    return false;
}

} // namespace platform
