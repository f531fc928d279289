#pragma once

class QWindow;

namespace platform {

// Keeps the window out of screenshots and screen shares where the window system offers that.
// Returns whether the window is now excluded.
bool excludeFromCapture(QWindow& window);

} // namespace platform
