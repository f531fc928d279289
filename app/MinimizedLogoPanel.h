#pragma once

#include "app/FloatingPanel.h"

// The small logo that stands in for the main panel while it is minimized; a click restores it.
class MinimizedLogoPanel : public FloatingPanel {
    Q_OBJECT
public:
    static constexpr QSize kSize{32, 32};
    static constexpr int kTopOffset = 10;
    static constexpr int kCornerRadius = 8;

    explicit MinimizedLogoPanel(QQmlEngine* engine);

public slots:
    // Hides the logo and asks for the main panel back.
    void restoreMain();

signals:
    void restoreRequested();
};
