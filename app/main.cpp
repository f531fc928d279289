#include "app/AppDelegate.h"
#include "app/RenderingBackend.h"
#include "log/Log.h"

#include <QGuiApplication>
#include <QIcon>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_AppPlugin)

int main(int argc, char** argv) {
    zlog::installLineFormat();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setApplicationName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/ZazizeRU/App/icons/AppIcon.svg")));
    RenderingBackend::apply();

    AppDelegate delegate(QStringLiteral(ZAZ_BACKEND_URL));
    delegate.launch();
    return app.exec();
}
