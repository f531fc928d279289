#pragma once

#include "app/AppServices.h"
#include "app/FloatingPanel.h"

// The main floating panel: RootView (loading, login or the interview) on rounded dark glass.
class OverlayPanel : public FloatingPanel {
    Q_OBJECT
public:
    static constexpr QSize kSize{450, 650};
    static constexpr int kCornerRadius = 12;

    OverlayPanel(QQmlEngine* engine, const AppServices& services);

signals:
    void minimizeRequested();
    void quitRequested();
};
