#pragma once

class QProcessEnvironment;

namespace desktop {

// True in a Wayland session, whether this program shows its windows natively or through
// XWayland: the session manager says so (XDG_SESSION_TYPE), or a Wayland compositor is there to
// connect to (WAYLAND_DISPLAY). Screen capture and desktop-wide requests go through the desktop
// portal there, since no client can read the screen or grab keys by itself.
bool isWaylandSession(const QProcessEnvironment& environment);
// The same for this process's environment.
bool isWaylandSession();

} // namespace desktop
