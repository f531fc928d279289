/*
 * Picks Qt Quick's graphics API from QT_QUICK_BACKEND and the stored renderingBackend setting,
 * then passes it to Qt and logs the result.
 */
#include "app/RenderingBackend.h"

#include "app/AppLog.h"

#include <QQuickWindow>
#include <QSettings>

namespace RenderingBackend {

QSGRendererInterface::GraphicsApi choose(const QString& environment, const QString& setting) {
    // Any non-empty QT_QUICK_BACKEND wins, and Unknown tells apply() to leave Qt's own choice
    // alone.
    if (!environment.isEmpty())
        return QSGRendererInterface::Unknown;
    // Case and surrounding spaces are ignored, so " OpenGL " selects OpenGL; anything else,
    // including an empty or unknown value, falls back to software.
    if (setting.trimmed().compare(QLatin1String("opengl"), Qt::CaseInsensitive) == 0)
        return QSGRendererInterface::OpenGL;
    return QSGRendererInterface::Software;
}

void apply() {
    const QString environment = qEnvironmentVariable("QT_QUICK_BACKEND");
    // A default QSettings uses the organization and application names, so these must be set before
    // apply() runs.
    const QString setting = QSettings().value(QLatin1String(kSettingKey)).toString();
    const QSGRendererInterface::GraphicsApi api = choose(environment, setting);
    if (api == QSGRendererInterface::Unknown) {
        qCInfo(lcApp).noquote() << QStringLiteral("🖥️ Rendering with QT_QUICK_BACKEND=") + environment;
        return;
    }
    QQuickWindow::setGraphicsApi(api);
    qCInfo(lcApp).noquote() << (api == QSGRendererInterface::OpenGL
                                    ? QStringLiteral("🖥️ Rendering with OpenGL")
                                    : QStringLiteral("🖥️ Rendering in software"));
}

} // namespace RenderingBackend
