/*
 * Tests for the audio level meter: how a level maps to lit bars and their colours, how often the
 * lit count may change, and the QML view that draws the bars. The meter runs on a ManualClock, so
 * time moves only when a test advances it, which lets the 100 ms limit be checked step by step.
 * The QML plugins are imported so the engine can load the view from the application's resources.
 */
#include "engine/AudioMeter.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZazizeRU_ThemePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)

using namespace std::chrono_literals;

class TestAudioMeter : public QObject {
    Q_OBJECT

private slots:
    // With 20 bars each one stands for 0.05 of level: 0.83 gives 16.6 and so 16 lit, 0.049 gives
    // 0.98 and so none, and levels below 0 or above 1 are held at 0 or 20.
    void litBars_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("silence") << 0.0 << 0;
        QTest::newRow("just below the first bar") << 0.049 << 0;
        QTest::newRow("first bar") << 0.05 << 1;
        QTest::newRow("half") << 0.5 << 10;
        QTest::newRow("loud") << 0.83 << 16;
        QTest::newRow("full") << 1.0 << 20;
        QTest::newRow("above full") << 1.5 << 20;
        QTest::newRow("negative") << -0.2 << 0;
    }

    void litBars() {
        QFETCH(double, level);
        QFETCH(int, lit);
        QCOMPARE(AudioMeter::litBarsFor(level), lit);
    }

    void coloursByPosition() {
        // Below 0.5 green, below 0.8 yellow, from 0.8 red.
        for (int i = 0; i < AudioMeter::kBarCount; ++i)
            QCOMPARE(AudioMeter::colorAt(i), QString(i < 9 ? "green" : i < 15 ? "yellow" : "red"));
    }

    // The level is reported with every audio buffer; the bars change only when one turns on or off.
    void barsChangeOnlyWhenOneTurnsOnOrOff() {
        ManualClock clock;
        AudioMeter meter(&clock);
        QSignalSpy lit(&meter, &AudioMeter::litBarsChanged);
        // All of these stay below the first bar at 0.05, so nothing lights and no signal is sent.
        for (const double quiet : {0.0, 0.01, 0.03, 0.049, 0.0})
            meter.setLevel(quiet);
        QCOMPARE(lit.count(), 0);
        // 0.26 × 20 = 5.2, so five bars and one signal.
        meter.setLevel(0.26);
        QCOMPARE(lit.count(), 1);
        QCOMPARE(meter.litBars(), 5);
        // The 100 ms pass first, so the limit is not why 0.27 and 0.29 send nothing: both still
        // give 5 bars.
        clock.advance(100ms);
        meter.setLevel(0.27);
        meter.setLevel(0.29);
        QCOMPARE(lit.count(), 1);
        meter.setLevel(0.0);
        QCOMPARE(lit.count(), 2);
        QCOMPARE(meter.litBars(), 0);
    }

    // At most one picture every 100 ms, and the last level always shows.
    void barsFollowTheLevelAtMostEvery100ms() {
        ManualClock clock;
        AudioMeter meter(&clock);
        QSignalSpy lit(&meter, &AudioMeter::litBarsChanged);
        meter.setLevel(0.5);
        QCOMPARE(meter.litBars(), 10);
        clock.advance(40ms);
        meter.setLevel(0.9);
        clock.advance(40ms);
        meter.setLevel(0.7);
        QCOMPARE(meter.litBars(), 10); // not yet: only 80 ms since the last picture
        // Advancing the clock alone is enough: at 100 ms the latest level, 0.7, shows as 14 bars,
        // and the 0.9 set in between is never drawn.
        clock.advance(20ms);
        QCOMPARE(meter.litBars(), 14); // the level as it is when the 100 ms are up
        QCOMPARE(lit.count(), 2);

        // The speaker stops within the 100 ms: the bars still go down.
        clock.advance(40ms);
        meter.setLevel(0.0);
        QCOMPARE(meter.litBars(), 14);
        clock.advance(60ms);
        QCOMPARE(meter.litBars(), 0);
        QCOMPARE(lit.count(), 3);

        // A level back where it was shows nothing new.
        clock.advance(40ms);
        meter.setLevel(0.8);
        meter.setLevel(0.0);
        clock.advance(100ms);
        QCOMPARE(meter.litBars(), 0);
        QCOMPARE(lit.count(), 3);
    }

    void viewLightsBarsUpToTheLevel() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // An inline document that only imports the engine module, so the view is loaded as any QML
        // file would load it.
        component.setData("import ZazizeRU.Engine\nAudioBarsView {}", QUrl(QStringLiteral("qrc:/meter.qml")));
        std::unique_ptr<QQuickItem> bar(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(bar, qPrintable(component.errorString()));
        const auto heights = [&] {
            QList<int> out;
            for (QQuickItem* child : bar->childItems()) {
                if (child->objectName() == QLatin1String("audioBar"))
                    out.append(int(child->height()));
            }
            return out;
        };
        // At rest all 20 bars are 10 high; at level 0.5 the first 10 grow to 50 and the others
        // stay at 10.
        QCOMPARE(heights(), QList<int>(20, 10));
        bar->setProperty("level", 0.5);
        QList<int> half(10, 50);
        half.append(QList<int>(10, 10));
        QCOMPARE(heights(), half);
    }
};

ZAZ_TEST_GUI_MAIN(TestAudioMeter)
#include "TestAudioMeter.moc"
