/*
 * Builds the main 450 × 650 panel from RootView.qml, hands the application's services to the QML
 * root as initial properties, and relays the root's minimize and quit requests as its own signals.
 * A top offset of 0 puts it against the top of the available area.
 */
#include "app/OverlayPanel.h"

#include "answers/OpenAIChat.h"
#include "answers/TranscriptionClassifier.h"
#include "app/AppLog.h"
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/BackendConnection.h"
#include "context/InterviewContext.h"
#include "context/ShortcutSettings.h"
#include "engine/InterviewController.h"
#include "speech/AudioCapture.h"
#include "speech/WhisperTranscriber.h"

#include <QQuickItem>

OverlayPanel::OverlayPanel(QQmlEngine* engine, const AppServices& services)
    : FloatingPanel(engine, kSize, 0, kCornerRadius) {
    setTitle(QStringLiteral("ZazizeRU"));
    // Each entry is keyed by the property name the root is given. Entries cast to QObject* are
    // stored as plain QObject pointers, while the others keep their own pointer types in the
    // QVariant.
    const QVariantMap properties{
        {QStringLiteral("authManager"), QVariant::fromValue(services.authManager)},
        {QStringLiteral("client"), QVariant::fromValue(services.client)},
        {QStringLiteral("aiChat"), QVariant::fromValue(static_cast<QObject*>(services.aiChat))},
        {QStringLiteral("transcriber"), QVariant::fromValue(static_cast<QObject*>(services.transcriber))},
        {QStringLiteral("audioCapture"), QVariant::fromValue(static_cast<QObject*>(services.audioCapture))},
        {QStringLiteral("interviewContext"), QVariant::fromValue(static_cast<QObject*>(services.context))},
        {QStringLiteral("classifier"), QVariant::fromValue(static_cast<QObject*>(services.classifier))},
        {QStringLiteral("controller"), QVariant::fromValue(services.interviewController)},
        {QStringLiteral("connection"), QVariant::fromValue(services.connection)},
        {QStringLiteral("shortcuts"), QVariant::fromValue(static_cast<QObject*>(services.shortcuts))},
    };
    // Signals are wired only when load() succeeds. SIGNAL() connections are resolved at run time,
    // so a renamed QML signal shows up only as a connect warning in the log.
    if (load(QUrl(QStringLiteral("qrc:/qt/qml/ZazizeRU/App/RootView.qml")), properties)) {
        // Signal-to-signal connections forward the requests with no slot in between.
        connect(rootObject(), SIGNAL(minimizeRequested()), this, SIGNAL(minimizeRequested()));
        connect(rootObject(), SIGNAL(quitRequested()), this, SIGNAL(quitRequested()));
    }
    qCInfo(lcApp).noquote() << QStringLiteral("Overlay created with audio visualization and context");
}
