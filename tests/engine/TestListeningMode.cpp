/*
 * Checks that each listening mode converts to its upper-case name and back, that
 * listeningModeFromName accepts exact names only, and that the meta-object knows the enum's three
 * keys in declaration order.
 */
#include "engine/ListeningMode.h"
#include "tests/support/TestMain.h"

#include <QMetaEnum>
#include <QTest>

class TestListeningMode : public QObject {
    Q_OBJECT

private slots:
    void namesRoundTrip_data() {
        QTest::addColumn<ListeningMode>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("auto") << ListeningMode::Auto << QStringLiteral("AUTO");
        QTest::newRow("hold") << ListeningMode::Hold << QStringLiteral("HOLD");
        QTest::newRow("coding") << ListeningMode::Coding << QStringLiteral("CODING");
    }

    void namesRoundTrip() {
        QFETCH(ListeningMode, mode);
        QFETCH(QString, name);
        QCOMPARE(listeningModeName(mode), name);
        // listeningModeFromName returns an optional, so the expected mode is wrapped before
        // comparing.
        QCOMPARE(listeningModeFromName(name), std::optional<ListeningMode>(mode));
    }

    void unknownNamesAreRejected_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        // Matching is exact: a lower-case or space-padded name is rejected as firmly as an unknown
        // one.
        QTest::newRow("lower case") << QStringLiteral("auto");
        QTest::newRow("padded") << QStringLiteral(" HOLD");
        QTest::newRow("other") << QStringLiteral("MANUAL");
    }

    void unknownNamesAreRejected() {
        QFETCH(QString, name);
        QVERIFY(!listeningModeFromName(name).has_value());
    }

    void enumIsKnownToMetaObject() {
        const QMetaEnum meta = QMetaEnum::fromType<ListeningMode>();
        QVERIFY(meta.isValid());
        // Fixing the key count at three makes any added or removed mode fail this test.
        QCOMPARE(meta.keyCount(), 3);
        QCOMPARE(meta.value(0), int(ListeningMode::Auto));
        QCOMPARE(meta.value(1), int(ListeningMode::Hold));
        QCOMPARE(meta.value(2), int(ListeningMode::Coding));
    }
};

ZAZ_TEST_MAIN(TestListeningMode)
#include "TestListeningMode.moc"
