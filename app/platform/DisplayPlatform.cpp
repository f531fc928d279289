/*
 * Chooses the Qt platform plugins for a Wayland session and logs what the panels can do on the
 * platform Qt ends up loading. Both functions read the same environment, so the logged reason for
 * native Wayland matches the one behind the choice.
 */
#include "app/platform/DisplayPlatform.h"

#include "app/AppLog.h"
#include "speech/DesktopSession.h"

#include <QProcessEnvironment>

namespace platform {

namespace {
const QString kPlatformVariable = QStringLiteral("QT_QPA_PLATFORM");

bool hasXWayland(const QProcessEnvironment& environment) {
    // A set DISPLAY is taken to mean XWayland is present; whether it answers is seen only when Qt
    // connects.
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty();
}
} // namespace

QByteArray chooseDisplayPlatform(const QProcessEnvironment& environment) {
    // An explicit QT_QPA_PLATFORM is left untouched, whatever plugin it names, and outside Wayland
    // Qt chooses alone.
    if (!environment.value(kPlatformVariable).isEmpty() || !desktop::isWaylandSession(environment))
        return {};
    // Qt tries each in turn: should XWayland not answer, the panels still appear natively.
    return hasXWayland(environment) ? QByteArray("xcb;wayland") : QByteArray("wayland");
}

void logDisplayPlatform(const QProcessEnvironment& environment, const QString& platformName) {
    if (!desktop::isWaylandSession(environment))
        return;
    if (platformName == QLatin1String("xcb")) {
        qCInfo(lcApp).noquote() << QStringLiteral(
            "🖥️ Wayland session: the panels are shown through XWayland, "
            "where they can be placed and kept above other windows");
        return;
    }
    // Platforms other than xcb and those starting with wayland log nothing.
    if (!platformName.startsWith(QLatin1String("wayland")))
        return;
    const QString asked = environment.value(kPlatformVariable);
    // Gives the user's variable as the reason first; otherwise it tells XWayland failing apart
    // from XWayland being absent.
    const QString reason = !asked.isEmpty()           ? QStringLiteral("QT_QPA_PLATFORM=%1").arg(asked)
                           : hasXWayland(environment) ? QStringLiteral("XWayland could not be reached")
                                                      : QStringLiteral("this session has no XWayland");
    qCWarning(lcApp).noquote() << QStringLiteral(
                                      "⚠️ Native Wayland (%1): a Wayland window cannot place itself "
                                      "or ask to stay above other windows, so the compositor decides "
                                      "where the panels go and what covers them")
                                      .arg(reason);
}

} // namespace platform
