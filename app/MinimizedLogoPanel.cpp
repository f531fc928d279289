/*
 * Builds the 32 × 32 logo panel from MinimizedLogoView.qml and turns the view's restoreClicked()
 * into hiding itself and emitting restoreRequested().
 */
#include "app/MinimizedLogoPanel.h"

#include "app/AppLog.h"

#include <QQuickItem>

MinimizedLogoPanel::MinimizedLogoPanel(QQmlEngine* engine)
    : FloatingPanel(engine, kSize, kTopOffset, kCornerRadius) {
    setTitle(QStringLiteral("ZazizeRU"));
    // Connects only when load() reports success, so rootObject() exists to connect to.
    if (load(QUrl(QStringLiteral("qrc:/qt/qml/ZazizeRU/App/MinimizedLogoView.qml")), {}))
        connect(rootObject(), SIGNAL(restoreClicked()), this, SLOT(restoreMain()));
    qCInfo(lcApp).noquote() << QStringLiteral("🔽 Minimized logo panel created");
}

void MinimizedLogoPanel::restoreMain() {
    qCInfo(lcApp).noquote() << QStringLiteral("🔼 Restoring main panel from minimized logo");
    hide();
    emit restoreRequested();
}
