#pragma once

#include <xcb/xcb.h>

class QWindow;

namespace platform {

// Asks an X11 window manager, through the EWMH hints every common one honours, to keep the
// window above other windows and on every desktop.
void askX11WindowManager(QWindow& window, xcb_connection_t* connection);

} // namespace platform
