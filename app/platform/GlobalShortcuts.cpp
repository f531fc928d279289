/*
 * Picks the global-shortcut backend for the session: the desktop portal on the session bus under
 * Wayland, X11GlobalShortcuts on DISPLAY under xcb, and otherwise a backend that answers every
 * bind() with unavailable().
 */
#include "app/platform/GlobalShortcuts.h"

#include "app/platform/PortalGlobalShortcuts.h"
#include "app/platform/X11GlobalShortcuts.h"
#include "speech/DesktopSession.h"

#include <QDBusConnection>

namespace {

// Where the window system has no shortcuts to give, every binding gets this answer.
class NoGlobalShortcuts : public platform::GlobalShortcuts {
public:
    explicit NoGlobalShortcuts(QString reason)
        : m_reason(std::move(reason)) {}

    // The bindings are ignored; each call, including one with an empty list, emits the same
    // reason.
    void bind(const QList<Binding>&) override { emit unavailable(m_reason); }

private:
    QString m_reason;
};

} // namespace

namespace platform {

std::unique_ptr<GlobalShortcuts> createGlobalShortcuts(const QString& platformName) {
    // The session decides, not the loaded platform, so under Wayland the portal is used even when
    // the windows go through XWayland.
    if (desktop::isWaylandSession())
        return std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus());
    if (platformName == QLatin1String("xcb"))
        return std::make_unique<X11GlobalShortcuts>(qgetenv("DISPLAY"));
    // The reason names the platform Qt loaded, for example offscreen.
    return std::make_unique<NoGlobalShortcuts>(
        GlobalShortcuts::tr("the windows are shown through \"%1\", which has no global shortcuts")
            .arg(platformName));
}

} // namespace platform
