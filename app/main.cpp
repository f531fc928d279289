#include "app/AppDelegate.h"
#include "app/platform/DisplayPlatform.h"
#include "log/Log.h"

#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZazizeRU_ThemePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_AppPlugin)

int main(int argc, char** argv) {
    zlog::installLineFormat();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QByteArray displayPlatform = platform::chooseDisplayPlatform(environment);
    if (!displayPlatform.isEmpty())
        qputenv("QT_QPA_PLATFORM", displayPlatform);
    QGuiApplication app(argc, argv);
    // Programs started from here (a browser opening a link) choose their platform for themselves.
    if (!displayPlatform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    platform::logDisplayPlatform(environment, QGuiApplication::platformName());
    QGuiApplication::setOrganizationName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setApplicationName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/ZazizeRU/App/icons/AppIcon.svg")));

    AppDelegate delegate(QStringLiteral(ZAZ_BACKEND_URL));
    delegate.launch();
    return app.exec();
}
