/*
 * Creates the services in dependency order, keeps raw pointers to them in one AppServices bundle,
 * then builds the QML engine and the overlay panel and wires the panel, the engine and the global
 * shortcuts to its slots. Nothing is created before launch, so the accessors return empty pointers
 * until it runs. Minimizing hides the overlay and shows a logo panel made on first use; restoring
 * does the reverse.
 */
#include "app/AppDelegate.h"

#include "answers/OpenAIChat.h"
#include "answers/TranscriptionClassifier.h"
#include "app/AppLog.h"
#include "app/GlobalShortcutService.h"
#include "app/HeapTrim.h"
#include "app/MinimizedLogoPanel.h"
#include "app/OverlayPanel.h"
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "context/InterviewContext.h"
#include "context/ShortcutSettings.h"
#include "engine/InterviewController.h"
#include "engine/InterviewShortcuts.h"
#include "speech/AudioCapture.h"
#include "speech/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>

AppDelegate::AppDelegate(BackendConnection::Choice backend, QString builtInUrl, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_builtInUrl(std::move(builtInUrl)) {}

// The same address serves both as the chosen backend, marked as built in, and as the built-in
// fallback.
AppDelegate::AppDelegate(QString backendUrl, QObject* parent)
    : AppDelegate(BackendConnection::Choice{backendUrl, BackendConnection::Source::BuiltIn}, backendUrl,
                  parent) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::createServices() {
    // The client comes first because every later service is given its pointer.
    m_client = std::make_unique<BackendAPIClient>(m_backend.url);
    m_connection = std::make_unique<BackendConnection>(m_client.get(), m_backend, m_builtInUrl);
    // Creating the auth manager starts restoring the stored login.
    m_authManager = std::make_unique<AuthManager>(m_client.get());
    // The connection is created before the auth manager exists, so the manager is handed to it
    // afterwards.
    m_connection->setAuthManager(m_authManager.get());
    m_aiChat = std::make_unique<OpenAIChat>(m_client.get());
    m_transcriber = std::make_unique<WhisperTranscriber>(m_client.get());
    m_audioCapture = std::make_unique<AudioCapture>();
    m_audioCapture->setTranscriber(m_transcriber.get());
    m_context = std::make_unique<InterviewContext>(m_client.get());
    m_classifier = std::make_unique<TranscriptionClassifier>(m_client.get());

    // Created after all six services it is given.
    m_interviewController =
        std::make_unique<InterviewController>(m_audioCapture.get(), m_transcriber.get(), m_aiChat.get(),
                                              m_context.get(), m_classifier.get(), m_authManager.get());

    m_heapTrim = std::make_unique<HeapTrim>(m_interviewController.get());

    m_shortcutSettings = std::make_unique<ShortcutSettings>();

    // Positional aggregate initialisation: the pointers must stay in AppServices' field order,
    // where connection and shortcuts come after the controller.
    m_services = AppServices{m_client.get(),          m_authManager.get(),         m_aiChat.get(),
                             m_transcriber.get(),     m_audioCapture.get(),        m_context.get(),
                             m_classifier.get(),      m_interviewController.get(), m_connection.get(),
                             m_shortcutSettings.get()};
}

void AppDelegate::launch() {
    // A second launch does nothing, since the overlay panel exists only once launch has run.
    if (m_overlayPanel)
        return;
    // Hiding or closing the panels never ends the process; only the quit buttons do.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);

    createServices();
    m_audioCapture->checkPermission();
    // The source pickers list devices and applications live from the start.
    m_audioCapture->watchSources();
    // The service's health (and whether it has a language model) is known before it is needed.
    m_connection->checkHealth();

    // The engine is made only after the services, which the overlay panel receives through
    // m_services.
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_overlayPanel = std::make_unique<OverlayPanel>(m_engine.get(), m_services);
    // Where a screen share would show the panel, the first Start says so.
    m_interviewController->setPanelsShowInScreenShares(!m_overlayPanel->isExcludedFromCapture());
    m_overlayPanel->orderFront();

    connect(m_overlayPanel.get(), &OverlayPanel::minimizeRequested, this, &AppDelegate::showMinimizedLogo);
    connect(m_overlayPanel.get(), &OverlayPanel::quitRequested, this, &AppDelegate::quit);
    connect(m_engine.get(), &QQmlEngine::quit, this, &AppDelegate::quit);

    // The shortcut service comes last and uses the platform's shortcut backend; its triggers go to
    // runShortcut.
    m_shortcutService = std::make_unique<GlobalShortcutService>(
        m_shortcutSettings.get(), platform::createGlobalShortcuts(QGuiApplication::platformName()));
    connect(m_shortcutService.get(), &GlobalShortcutService::triggered, this, &AppDelegate::runShortcut);
    m_shortcutService->start();
    qCInfo(lcApp).noquote() << QStringLiteral("✅ ZazizeRU launched");
}

void AppDelegate::showMinimizedLogo() {
    qCInfo(lcApp).noquote() << QStringLiteral("🔽 Minimizing to logo");
    if (m_overlayPanel)
        m_overlayPanel->hide();
    // The logo panel is created and connected once, on the first minimize, and reused afterwards.
    if (!m_minimizedLogoPanel) {
        m_minimizedLogoPanel = std::make_unique<MinimizedLogoPanel>(m_engine.get());
        connect(m_minimizedLogoPanel.get(), &MinimizedLogoPanel::restoreRequested, this,
                &AppDelegate::restoreMainPanel);
    }
    m_minimizedLogoPanel->orderFront();
}

void AppDelegate::restoreMainPanel() {
    // Each panel is checked, so this does nothing for a panel that does not exist yet.
    if (m_minimizedLogoPanel)
        m_minimizedLogoPanel->hide();
    if (m_overlayPanel)
        m_overlayPanel->orderFront();
}

void AppDelegate::runShortcut(ShortcutAction action) {
    // Every action other than ShowHidePanel goes to the interview controller through
    // InterviewShortcuts.
    if (action != ShortcutAction::ShowHidePanel) {
        InterviewShortcuts::run(*m_interviewController, action);
        return;
    }
    // The Minimize button and the logo's restore, so the logo stands in while the panel is away.
    if (m_overlayPanel && m_overlayPanel->isVisible())
        showMinimizedLogo();
    else
        restoreMainPanel();
}

void AppDelegate::quit() {
    // Ends the event loop; both the panel's quit request and the engine's quit signal land here.
    QCoreApplication::quit();
}
