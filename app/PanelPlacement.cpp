#include "app/PanelPlacement.h"

#include <QScreen>

QRect panelGeometry(QSize size, int topOffset, const QRect& availableArea) {
    // For example, a panel 450 wide in an area at x 0 that is 1920 wide gives x = 0 + (1920 − 450)
    // / 2 = 735. A panel wider than the area gets an x left of the area.
    const int x = availableArea.x() + (availableArea.width() - size.width()) / 2;
    const int y = availableArea.y() + topOffset;
    return QRect(QPoint(x, y), size);
}

QRect panelGeometry(QSize size, int topOffset, const QScreen* screen) {
    return panelGeometry(size, topOffset, screen ? screen->availableGeometry() : QRect());
}
