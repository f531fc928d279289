/*
 * Turns a stream of levels into a lit-bar count that changes at most once per kMinInterval. A
 * change that arrives too soon starts one delayed coroutine, and that coroutine shows whatever
 * level is current when it wakes, so the latest level is never lost.
 */
#include "engine/AudioMeter.h"

#include <QPointer>

AudioMeter::AudioMeter(QObject* parent)
    : AudioMeter(SteadyClock::instance(), parent) {}

AudioMeter::AudioMeter(MonotonicClock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

int AudioMeter::litBarsFor(double level) {
    int lit = 0;
    // Example: level 0.37 gives 7, since 7/20 = 0.35 ≤ 0.37 but 8/20 = 0.40 > 0.37. A level of 1.0
    // or more gives all 20 bars, and a negative level gives 0.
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
    // While a delayed show is pending, new levels only update m_level, and the pending show picks
    // up the latest one.
    if (m_waiting || litBarsFor(level) == m_litBars)
        return;
    // When nothing has been shown yet, the interval counts as already passed, so the first change
    // shows at once.
    const MonotonicClock::Duration since = m_shownAt ? m_clock->now() - *m_shownAt : kMinInterval;
    if (since >= kMinInterval)
        showLevel();
    else
        showLevelAfter(kMinInterval - since);
}

void AudioMeter::showLevel() {
    const int lit = litBarsFor(m_level);
    if (lit == m_litBars)
        return;
    m_litBars = lit;
    m_shownAt = m_clock->now();
    emit litBarsChanged();
}

QCoro::Task<> AudioMeter::showLevelAfter(MonotonicClock::Duration wait) {
    m_waiting = true;
    const QPointer<AudioMeter> self(this);
    co_await m_clock->sleep(wait);
    // If the meter was destroyed during the sleep, the coroutine returns without touching its
    // members.
    if (!self)
        co_return;
    m_waiting = false;
    showLevel();
}
