#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

// The loudness meter as data: the view draws one rectangle per bar and nothing else.
namespace AudioMeter {

inline constexpr int kBarCount = 20;
inline constexpr int kBarSpacing = 4;
inline constexpr int kLitHeight = 50;
inline constexpr int kUnlitHeight = 10;

struct Bar {
    int height = kUnlitHeight;
    QString color; // "green", "yellow" or "red"
};

// Bar i sits at (i + 1) / 20; it is lit up to the level; its colour depends on its position only.
QList<Bar> bars(double level);

// The same as a list of {"height", "color"} maps, for a QML Repeater.
QVariantList barsAsVariant(double level);

} // namespace AudioMeter
