#pragma once

#include <QByteArray>

class QString;

class QProcessEnvironment;

namespace platform {

// The Qt platform plugins to ask for, in order of preference, before the application object
// exists. In a Wayland session with XWayland the panels go through XWayland, where a window can
// place itself and ask to stay above others; native Wayland is the fallback. Empty where the
// choice is left to QT_QPA_PLATFORM (the user's word always wins) or to Qt.
QByteArray chooseDisplayPlatform(const QProcessEnvironment& environment);

// In a Wayland session, logs how the panels are shown on `platformName` (the platform Qt ended
// up with) and, natively, what they cannot do there. `environment` is the one the choice was
// made from.
void logDisplayPlatform(const QProcessEnvironment& environment, const QString& platformName);

} // namespace platform
