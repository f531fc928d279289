#pragma once

#include <QRect>
#include <QSize>

class QScreen;

// Where a floating panel goes: centred horizontally in the available area of a screen, its top
// edge `topOffset` below the area's top. A missing screen counts as the empty area at the origin.
QRect panelGeometry(QSize size, int topOffset, const QRect& availableArea);
QRect panelGeometry(QSize size, int topOffset, const QScreen* screen);
