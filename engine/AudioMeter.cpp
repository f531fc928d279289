#include "engine/AudioMeter.h"

AudioMeter::AudioMeter(QObject* parent)
    : QObject(parent) {}

int AudioMeter::litBarsFor(double level) {
    int lit = 0;
    while (lit < kBarCount && double(lit + 1) / kBarCount <= level)
        ++lit;
    return lit;
}

QString AudioMeter::colorAt(int index) {
    const double position = double(index + 1) / kBarCount;
    if (position < 0.5)
        return QStringLiteral("green");
    if (position < 0.8)
        return QStringLiteral("yellow");
    return QStringLiteral("red");
}

void AudioMeter::setLevel(double level) {
    if (m_level == level)
        return;
    m_level = level;
    emit levelChanged();
    const int lit = litBarsFor(level);
    if (lit == m_litBars)
        return;
    m_litBars = lit;
    emit litBarsChanged();
}
