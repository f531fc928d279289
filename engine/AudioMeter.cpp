#include "engine/AudioMeter.h"

#include <QVariantMap>

namespace AudioMeter {

QList<Bar> bars(double level) {
    QList<Bar> result;
    result.reserve(kBarCount);
    for (int i = 0; i < kBarCount; ++i) {
        const double position = double(i + 1) / kBarCount;
        Bar bar;
        bar.height = position <= level ? kLitHeight : kUnlitHeight;
        if (position < 0.5)
            bar.color = QStringLiteral("green");
        else if (position < 0.8)
            bar.color = QStringLiteral("yellow");
        else
            bar.color = QStringLiteral("red");
        result.append(bar);
    }
    return result;
}

QVariantList barsAsVariant(double level) {
    QVariantList result;
    for (const Bar& bar : bars(level))
        result.append(
            QVariantMap{{QStringLiteral("height"), bar.height}, {QStringLiteral("color"), bar.color}});
    return result;
}

} // namespace AudioMeter
