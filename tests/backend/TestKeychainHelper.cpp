/*
 * Checks the keychain helper's fallback path when no secret store is reachable. Tokens saved
 * through awaited tasks must land in the default QSettings file, and that file must stay readable
 * and writable by its owner alone. Deleting the tokens must leave the e-mail and unrelated keys in
 * place. initTestCase first confirms that no secret store answers, and init empties the settings
 * before each test, so every test starts with nothing stored.
 */
#include "backend/KeychainHelper.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QObject>
#include <QSettings>
#include <QTest>

using zaz::test::awaitTask;
using zaz::test::LogCapture;

// The test runs without a session bus, so this covers the settings-file fallback; the secret
// store itself needs a desktop session and is not available here.
class TestKeychainHelper : public QObject {
    Q_OBJECT

    // True when only the owner may read or write the settings file.
    static bool settingsFileIsOwnerOnly() {
        // QFile::permissions gives no bits for a missing file, so the check fails unless the
        // settings were written to disk first.
        const QFileDevice::Permissions permissions = QFile::permissions(QSettings().fileName());
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Owner read and write must both be set and no group or other bit at all; for example mode
        // 0600 passes, while 0640 fails on the group read bit.
        return permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
               !(permissions & others);
    }

private slots:
    // The class assumes no secret store is present; this stops the run early otherwise, so the
    // cases below always exercise the settings fallback.
    void initTestCase() { QVERIFY(!awaitTask(KeychainHelper::secretStoreAvailable())); }

    void init() {
        // Clearing and then syncing writes the empty state to disk, so tokens from an earlier test
        // cannot show up in loads or permission checks.
        QSettings().clear();
        QSettings().sync();
    }

    void tokensFallBackToAnOwnerOnlySettingsFile() {
        LogCapture log;
        awaitTask(KeychainHelper::saveJWT("access-1"));
        awaitTask(KeychainHelper::saveRefreshToken("refresh-1"));
        // Saving the access token twice checks that the later value replaces the earlier one,
        // while the refresh token saved in between stays as it was.
        awaitTask(KeychainHelper::saveJWT("access-2"));

        QCOMPARE(awaitTask(KeychainHelper::loadJWT()), std::optional<QString>("access-2"));
        QCOMPARE(awaitTask(KeychainHelper::loadRefreshToken()), std::optional<QString>("refresh-1"));
        // Reading the raw key shows that the token sits in plain settings under that name.
        QCOMPARE(QSettings().value("zazizeru_jwt_token").toString(), QStringLiteral("access-2"));
        QVERIFY(settingsFileIsOwnerOnly());

        // This is the first test that stores a token, so the one warning of the process is here.
        int warnings = 0;
        for (const QString& line : log.lines())
            warnings += line.contains("No secret service available") ? 1 : 0;
        // Counting matching lines, rather than testing for any match, also catches a warning
        // repeated on every save.
        QCOMPARE(warnings, 1);
        // Token values must never reach the log.
        QVERIFY(!log.anyContains("access-2"));
        QVERIFY(!log.anyContains("refresh-1"));
    }

    void fileStaysOwnerOnlyWhenOtherSettingsAreWritten() {
        awaitTask(KeychainHelper::saveJWT("access"));
        // saveEmail is called without awaitTask; it is mixed here with an unrelated key to show
        // that later writes to the same file keep the owner-only mode.
        KeychainHelper::saveEmail("a@b.c");
        QSettings().setValue("someOtherKey", 42);
        QSettings().sync();
        QVERIFY(settingsFileIsOwnerOnly());
    }

    void missingValuesLoadAsNothing() {
        QVERIFY(!awaitTask(KeychainHelper::loadJWT()));
        QVERIFY(!awaitTask(KeychainHelper::loadRefreshToken()));
        // loadEmail returns its optional directly; on empty settings all three loads give nullopt.
        QVERIFY(!KeychainHelper::loadEmail());
    }

    void deleteRemovesBothTokensOnly() {
        awaitTask(KeychainHelper::saveJWT("access"));
        awaitTask(KeychainHelper::saveRefreshToken("refresh"));
        KeychainHelper::saveEmail("a@b.c");
        QSettings().setValue("zazizeru_device_id", "DEVICE");

        // A single deleteJWT call must remove both tokens, while the e-mail and the device id key
        // survive it.
        awaitTask(KeychainHelper::deleteJWT());
        QVERIFY(!awaitTask(KeychainHelper::loadJWT()));
        QVERIFY(!awaitTask(KeychainHelper::loadRefreshToken()));
        QCOMPARE(KeychainHelper::loadEmail(), std::optional<QString>("a@b.c"));
        QCOMPARE(QSettings().value("zazizeru_device_id").toString(), QStringLiteral("DEVICE"));

        // The e-mail has its own delete, separate from the tokens.
        KeychainHelper::deleteEmail();
        QVERIFY(!KeychainHelper::loadEmail());
    }
};

ZAZ_TEST_MAIN(TestKeychainHelper)
#include "TestKeychainHelper.moc"
