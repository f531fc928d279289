#include "app/MinimizedLogoPanel.h"

#include "app/AppLog.h"
#include "log/Log.h"

#include <QQuickItem>

MinimizedLogoPanel::MinimizedLogoPanel(QQmlEngine* engine)
    : FloatingPanel(engine, kSize, kTopOffset, kCornerRadius) {
    setTitle(QStringLiteral("ZazizeRU"));
    if (load(QUrl(QStringLiteral("qrc:/qt/qml/ZazizeRU/App/MinimizedLogoView.qml")), {}))
        connect(rootObject(), SIGNAL(restoreClicked()), this, SLOT(restoreMain()));
    zlog::info(lcApp(), QStringLiteral("🔽 Minimized logo panel created"));
}

void MinimizedLogoPanel::restoreMain() {
    zlog::info(lcApp(), QStringLiteral("🔼 Restoring main panel from minimized logo"));
    hide();
    emit restoreRequested();
}
