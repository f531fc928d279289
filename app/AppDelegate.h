#pragma once

#include "app/AppServices.h"
#include "backend/BackendConnection.h"
#include "context/ShortcutAction.h"

#include <QObject>
#include <QString>
#include <memory>

class QQmlEngine;
class HeapTrim;
class OverlayPanel;
class MinimizedLogoPanel;
class GlobalShortcutService;

// Starts the program: creates the long-lived services in their fixed order, owns them for the
// life of the process, and swaps the main panel and the minimized logo.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `builtInUrl`: the address the program was built with, offered when the Server setting is cleared.
    AppDelegate(BackendConnection::Choice backend, QString builtInUrl, QObject* parent = nullptr);
    // A fixed address, also the built-in one.
    explicit AppDelegate(QString backendUrl, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; call once the application object exists.
    void launch();

    const AppServices& services() const { return m_services; }
    OverlayPanel* overlayPanel() const { return m_overlayPanel.get(); }
    MinimizedLogoPanel* minimizedLogoPanel() const { return m_minimizedLogoPanel.get(); }

public slots:
    void showMinimizedLogo();
    void restoreMainPanel();
    void quit();
    // A global shortcut: the panel shows or hides, the rest go to the interview.
    void runShortcut(ShortcutAction action);

private:
    void createServices();

    BackendConnection::Choice m_backend;
    QString m_builtInUrl;
    AppServices m_services;
    // Declared in creation order; members are destroyed in reverse, so the panels and the QML
    // engine go before the services they show, and the backend client goes last.
    std::unique_ptr<BackendAPIClient> m_client;
    std::unique_ptr<BackendConnection> m_connection;
    std::unique_ptr<AuthManager> m_authManager;
    std::unique_ptr<OpenAIChat> m_aiChat;
    std::unique_ptr<WhisperTranscriber> m_transcriber;
    std::unique_ptr<AudioCapture> m_audioCapture;
    std::unique_ptr<InterviewContext> m_context;
    std::unique_ptr<TranscriptionClassifier> m_classifier;
    std::unique_ptr<InterviewController> m_interviewController;
    std::unique_ptr<HeapTrim> m_heapTrim;
    std::unique_ptr<ShortcutSettings> m_shortcutSettings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<OverlayPanel> m_overlayPanel;
    std::unique_ptr<MinimizedLogoPanel> m_minimizedLogoPanel;
    std::unique_ptr<GlobalShortcutService> m_shortcutService;
};
