#pragma once

class QWindow;

namespace platform {

// Asks the window system to keep the window above other windows, over full-screen ones, and on
// every virtual desktop, as far as the session lets an application ask. Call it before each
// show. The first call says in the log what the session allows.
void keepOnEveryDesktop(QWindow& window);

} // namespace platform
