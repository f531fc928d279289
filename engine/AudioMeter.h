#pragma once

#include "speech/MonotonicClock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

// The loudness meter as data: 20 bars, bar i sits at (i + 1) / 20 and is lit when the level
// reaches it; its colour depends on its position only. The view binds each bar to `litBars`,
// which changes only when a bar turns on or off, and at most every 100 ms (the level comes with
// every 20 ms of audio; at 20 pictures a second the meter alone took 2.5 % of a core while
// someone spoke, and ten read as well): a steady level, silence above all, redraws nothing, and
// the last level always shows.
class AudioMeter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(int litBars READ litBars NOTIFY litBarsChanged)
    Q_PROPERTY(int barCount READ barCount CONSTANT)
    Q_PROPERTY(int litHeight READ litHeight CONSTANT)
    Q_PROPERTY(int unlitHeight READ unlitHeight CONSTANT)

public:
    static constexpr int kBarCount = 20;
    static constexpr int kLitHeight = 50;
    static constexpr int kUnlitHeight = 10;
    static constexpr std::chrono::milliseconds kMinInterval{100};

    explicit AudioMeter(QObject* parent = nullptr);
    // Paces the bars by `clock` (tests drive a manual one).
    explicit AudioMeter(MonotonicClock* clock, QObject* parent = nullptr);

    // How many bars, from the first, a level lights.
    static int litBarsFor(double level);
    // "green" below half, "yellow" below 0.8, "red" from there.
    Q_INVOKABLE static QString colorAt(int index);

    double level() const { return m_level; }
    void setLevel(double level);
    int litBars() const { return m_litBars; }
    int barCount() const { return kBarCount; }
    int litHeight() const { return kLitHeight; }
    int unlitHeight() const { return kUnlitHeight; }

signals:
    void levelChanged();
    void litBarsChanged();

private:
    void showLevel();
    // Shows the level as it is then, once `wait` has passed.
    QCoro::Task<> showLevelAfter(MonotonicClock::Duration wait);

    MonotonicClock* m_clock;
    double m_level = 0;
    int m_litBars = 0;
    std::optional<MonotonicClock::Duration> m_shownAt;
    bool m_waiting = false;
};
