/*
 * Starts the program. It chooses a display platform and rendering backend before any window
 * exists, sets the names Qt uses for settings and desktop matching, and resolves the backend URL
 * from --backend, ZAZ_BACKEND_URL and a build-time default. It then runs the single-instance check
 * as a coroutine, which launches the AppDelegate unless another copy took over. app.exec() starts
 * while the check is still waiting, because claim() awaits bus replies.
 */
#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/RenderingBackend.h"
#include "app/SingleInstance.h"
#include "app/platform/DisplayPlatform.h"
#include "backend/BackendConnection.h"
#include "log/Log.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(ZazizeRU_ThemePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_AppPlugin)

namespace {

std::optional<QString> environmentValue(const char* name) {
    const QString value = qEnvironmentVariable(name);
    // An empty variable counts as unset, so choose() sees it as absent.
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// A second start shows the running program's panel and ends; the first one launches.
QCoro::Task<> start(SingleInstance& instance, AppDelegate& delegate) {
    // Suspends until the bus has answered, so what follows runs from the event loop.
    const SingleInstance::Outcome outcome = co_await instance.claim();
    if (outcome == SingleInstance::Outcome::Handed) {
        // Queued, so quit() is delivered by the event loop after this coroutine has returned.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
        co_return;
    }
    // Only the owner of the bus name listens for later starts; a Separate process has no name to
    // be reached by.
    if (outcome == SingleInstance::Outcome::First)
        QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, [&delegate] {
            qCInfo(lcApp).noquote() << QStringLiteral("🔼 Another start of ZazizeRU asked for the panel");
            delegate.restoreMainPanel();
        });
    // First and Separate both launch; only Handed ends without a panel.
    delegate.launch();
}

} // namespace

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
    // Logged after construction, when platformName() shows which of the listed plugins Qt loaded.
    platform::logDisplayPlatform(environment, QGuiApplication::platformName());
    QGuiApplication::setOrganizationName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setApplicationName(QStringLiteral("ZazizeRU"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZazizeRU"));
    // Window managers and docks match the program's windows to zazizeru.desktop by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("zazizeru"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/ZazizeRU/App/icons/AppIcon.svg")));
    // Runs after the application object and its names exist, which QSettings needs, and before any
    // window is created.
    RenderingBackend::apply();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Interview copilot: suggested answers in a floating panel."));
    parser.addHelpOption();
    const QCommandLineOption backend(
        QStringLiteral("backend"),
        QCoreApplication::translate(
            "main", "The ZazizeRU service to use (before ZAZ_BACKEND_URL and the Server setting)."),
        QStringLiteral("URL"));
    parser.addOption(backend);
    // process() handles --help and bad options itself and exits the program.
    parser.process(app);

    // The option, when given, and the environment variable are passed in that order, followed by
    // the build-time URL.
    const auto chosen = BackendConnection::choose(
        parser.isSet(backend) ? std::optional<QString>(parser.value(backend)) : std::nullopt,
        environmentValue("ZAZ_BACKEND_URL"), QStringLiteral(ZAZ_BACKEND_URL));
    if (const auto* error = std::get_if<QString>(&chosen)) {
        std::fprintf(stderr, "zazizeru: %s\n", qPrintable(*error));
        // Exit code 2 for a rejected backend choice, before any window or bus name exists.
        return 2;
    }

    AppDelegate delegate(std::get<BackendConnection::Choice>(chosen), QStringLiteral(ZAZ_BACKEND_URL));
    SingleInstance instance;
    // The returned task is not awaited; the coroutine carries on from the event loop.
    start(instance, delegate);
    return app.exec();
}
