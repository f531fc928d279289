/*
 * Detects a Wayland session from environment variables. Either variable is enough, and the form
 * without arguments reads this process's own environment.
 */
#include "speech/DesktopSession.h"

#include <QProcessEnvironment>

namespace desktop {

bool isWaylandSession(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool isWaylandSession() {
    return isWaylandSession(QProcessEnvironment::systemEnvironment());
}

} // namespace desktop
