// The storage layer on its own, as several replicas use it: two connection pools (or two SQLite
// connections) on one database stand for two service processes.
#include "server/services/AccountStore.h"
#include "server/services/Crypto.h"
#include "server/services/DatabaseRateCounter.h"
#include "server/services/OpenDatabase.h"
#include "server/services/PostgresDatabase.h"
#include "server/services/Schema.h"
#include "server/services/SigningKey.h"
#include "server/services/SqliteDatabase.h"
#include "tests/support/MovableServerClock.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace zaz::server;
using namespace zaz::test;

namespace {

struct Replica {
    std::unique_ptr<SqlDatabase> database;
    std::unique_ptr<AccountStore> store;
};

// Runs `work(i)` on `count` threads that all start at the same moment.
void together(int count, const std::function<void(int)>& work) {
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            work(i);
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

class TestSharedDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(crypto::initialise()); }

    // However many replicas refresh one token at once, exactly one exchange spends it; the others
    // see it spent, and inside the reuse interval get a successor of their own.
    void oneRotationWinsARace_data() {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<qint64>("reuseSeconds");
        QTest::newRow("sqlite, no reuse interval") << false << qint64(0);
        QTest::newRow("sqlite, inside the reuse interval") << false << qint64(30);
        QTest::newRow("postgresql, no reuse interval") << true << qint64(0);
        QTest::newRow("postgresql, inside the reuse interval") << true << qint64(30);
    }
    void oneRotationWinsARace() {
        QFETCH(bool, postgres);
        QFETCH(qint64, reuseSeconds);
        const auto replicas = openReplicas(postgres);
        if (replicas.empty())
            return;
        std::int64_t userId = 0;
        QCOMPARE(replicas[0].store->createUser("ada@example.com", "ada", "hash", 1000, userId),
                 AccountStore::CreateOutcome::Created);
        replicas[0].store->createFamily("family", userId, "laptop", 1000, "old", 999999);

        constexpr int kRequests = 8;
        std::mutex mutex;
        std::map<AccountStore::RotateOutcome, int> outcomes;
        together(kRequests, [&](int i) {
            std::int64_t user = 0;
            std::string family;
            const auto outcome = replicas[static_cast<std::size_t>(i % 2)].store->rotateRefreshToken(
                "old", "new-" + std::to_string(i), 999999, 2000, reuseSeconds, user, family);
            std::lock_guard lock(mutex);
            ++outcomes[outcome];
        });
        QCOMPARE(outcomes[AccountStore::RotateOutcome::Rotated], 1);
        if (reuseSeconds > 0) {
            QCOMPARE(outcomes[AccountStore::RotateOutcome::Reissued], kRequests - 1);
            QVERIFY(replicas[1].store->familyActive("family", userId));
        } else {
            // The first late one ends the login; those after it find it ended.
            QCOMPARE(outcomes[AccountStore::RotateOutcome::Reused], 1);
            QCOMPARE(outcomes[AccountStore::RotateOutcome::Revoked], kRequests - 2);
            QVERIFY(!replicas[1].store->familyActive("family", userId));
        }
    }

    void oneSignupWinsAName_data() { addBackendRows(); }
    void oneSignupWinsAName() {
        QFETCH(bool, postgres);
        const auto replicas = openReplicas(postgres);
        if (replicas.empty())
            return;
        std::mutex mutex;
        std::map<AccountStore::CreateOutcome, int> outcomes;
        together(8, [&](int i) {
            std::int64_t id = 0;
            // The same e-mail in other cases, each with a name of its own.
            const std::string email = i % 2 ? "Ada@Example.com" : "ada@example.com";
            const auto outcome = replicas[static_cast<std::size_t>(i % 2)].store->createUser(
                email, "ada" + std::to_string(i), "hash", 1000, id);
            std::lock_guard lock(mutex);
            ++outcomes[outcome];
        });
        QCOMPARE(outcomes[AccountStore::CreateOutcome::Created], 1);
        QCOMPARE(outcomes[AccountStore::CreateOutcome::EmailTaken], 7);
    }

    // A reset code is spent once, whichever replica is asked.
    void oneResetSpendsTheCode_data() { addBackendRows(); }
    void oneResetSpendsTheCode() {
        QFETCH(bool, postgres);
        const auto replicas = openReplicas(postgres);
        if (replicas.empty())
            return;
        std::int64_t userId = 0;
        replicas[0].store->createUser("ada@example.com", "ada", "hash", 1000, userId);
        replicas[0].store->addResetToken("code", userId, 5000);
        std::atomic<int> spent{0};
        together(8, [&](int i) {
            if (replicas[static_cast<std::size_t>(i % 2)].store->resetPassword(
                    "code", "new-" + std::to_string(i), 2000))
                ++spent;
        });
        QCOMPARE(spent.load(), 1);
    }

    // A database of this service from before the schema had versions keeps its accounts, and its
    // spent tokens gain the column their time goes in.
    void unversionedSqliteIsAdopted() {
        const QString path = m_sqliteDir.filePath(QStringLiteral("unversioned.sqlite"));
        SqliteDatabase database(path.toStdString());
        {
            SqlLease connection = database.acquire();
            connection->script(R"sql(
                CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
                    username TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL,
                    created_at INTEGER NOT NULL);
                CREATE TABLE token_families (id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, device_id TEXT NOT NULL,
                    created_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
                CREATE TABLE refresh_tokens (hash TEXT PRIMARY KEY, family_id TEXT NOT NULL,
                    expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
                INSERT INTO users VALUES (7, 'Ada@Example.com', 'ada', 'hash', 1000);
                INSERT INTO token_families VALUES ('family', 7, 'laptop', 1000, 0);
                INSERT INTO refresh_tokens VALUES ('spent', 'family', 999999, 1);
            )sql");
        }
        migrate(database);
        AccountStore store(database);
        const auto user = store.userByEmail("ada@example.com");
        QVERIFY(user);
        QCOMPARE(user->id, std::int64_t{7});
        // A token spent before its time was kept counts as spent long ago: presenting it ends the login.
        std::int64_t userId = 0;
        std::string family;
        QCOMPARE(store.rotateRefreshToken("spent", "next", 999999, 2000, 30, userId, family),
                 AccountStore::RotateOutcome::Reused);
        QCOMPARE(database.acquire()->query("SELECT version FROM schema_version").integer(0, 0),
                 std::int64_t{latestSchemaVersion()});
    }

    // Replicas starting together on an empty database each bring it up to date, without tripping
    // over one another.
    void replicasMigrateTogether() {
        const QString url = freshPostgresDatabase();
        if (url.isEmpty())
            return;
        std::vector<std::unique_ptr<SqlDatabase>> databases;
        for (int i = 0; i < 4; ++i)
            databases.push_back(std::make_unique<PostgresDatabase>(url.toStdString(), 2));
        std::atomic<int> failures{0};
        together(4, [&](int i) {
            try {
                migrate(*databases[static_cast<std::size_t>(i)]);
            } catch (const DatabaseError& error) {
                qWarning() << error.what();
                ++failures;
            }
        });
        QCOMPARE(failures.load(), 0);
        SqlLease connection = databases[0]->acquire();
        QCOMPARE(connection->query("SELECT version FROM schema_version").integer(0, 0),
                 std::int64_t{latestSchemaVersion()});
    }

    void newerDatabaseIsRefused_data() { addBackendRows(); }
    void newerDatabaseIsRefused() {
        QFETCH(bool, postgres);
        const auto replicas = openReplicas(postgres);
        if (replicas.empty())
            return;
        replicas[0].database->acquire()->query("UPDATE schema_version SET version = $1",
                                               {std::int64_t{latestSchemaVersion() + 1}});
        try {
            migrate(*replicas[1].database);
            QFAIL("a database newer than the program was taken");
        } catch (const DatabaseError& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(QStringLiteral("newer than this program knows")), qPrintable(message));
            QVERIFY(!message.contains(m_cluster ? m_cluster->password() : QStringLiteral("-")));
        }
    }

    // Failed attempts counted by one replica hold back the next attempt on another.
    void rateLimitsAreShared() {
        const auto replicas = openReplicas(true);
        if (replicas.empty())
            return;
        MovableServerClock clock;
        DatabaseRateCounter first(*replicas[0].database, clock);
        DatabaseRateCounter second(*replicas[1].database, clock);
        RateLimiter onFirst(first, "login", 3, std::chrono::seconds(60));
        RateLimiter onSecond(second, "login", 3, std::chrono::seconds(60));
        onFirst.record("account:ada");
        onSecond.record("account:ada");
        QVERIFY(!onFirst.blocked("account:ada"));
        onFirst.record("account:ada");
        QVERIFY(onSecond.blocked("account:ada"));
        QVERIFY(!onSecond.blocked("account:bob"));
        clock.advance(30);
        onSecond.record("account:ada");
        clock.advance(31); // the first three are out of the window, the fourth is not
        QVERIFY(!onFirst.blocked("account:ada"));
        onFirst.record("account:ada");
        onFirst.record("account:ada");
        QVERIFY(onSecond.blocked("account:ada"));
        onSecond.clear("account:ada");
        QVERIFY(!onFirst.blocked("account:ada"));
    }

    void signingKeyIsAgreed_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("database of one service") << false;
        QTest::newRow("database shared by replicas") << true;
    }
    void signingKeyIsAgreed() {
        QFETCH(bool, shared);
        const auto replicas = openReplicas(shared);
        if (replicas.empty())
            return;
        const std::string key(40, 'k');
        const std::string other(40, 'o');
        std::string error;
        QVERIFY(agreeOnSigningKey(*replicas[0].store, key, shared, error));
        QVERIFY(agreeOnSigningKey(*replicas[1].store, key, shared, error));
        QCOMPARE(agreeOnSigningKey(*replicas[1].store, other, shared, error), !shared);
        if (shared) {
            QVERIFY2(QString::fromStdString(error).contains(QStringLiteral("another signing key")),
                     error.c_str());
            QVERIFY(error.find(key) == std::string::npos && error.find(other) == std::string::npos);
        } else {
            // The service took the new key; the old one is the stranger now.
            QVERIFY(agreeOnSigningKey(*replicas[0].store, other, shared, error));
        }
    }

    void urlsAreLoggedWithoutPasswords_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("password in the URL")
            << "postgresql://zaz:s3cret@db.example:5433/accounts?sslmode=require"
            << "postgresql://zaz@db.example:5433/accounts";
        QTest::newRow("no password") << "postgres://zaz@db.example/accounts"
                                     << "postgresql://zaz@db.example/accounts";
    }
    void urlsAreLoggedWithoutPasswords() {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        std::string error;
        const auto database = openDatabase(url.toStdString(), {}, error);
        QVERIFY2(database, error.c_str());
        QCOMPARE(QString::fromStdString(database->describe()), logged);
    }

    void badUrlsAreRefused_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("other scheme") << "mysql://zaz@db/accounts";
        QTest::newRow("relative sqlite path") << "sqlite://accounts.sqlite";
        QTest::newRow("unreadable postgresql URL") << "postgresql://zaz@db:notaport/accounts?nonsense=1";
    }
    void badUrlsAreRefused() {
        QFETCH(QString, url);
        std::string error;
        QVERIFY(!openDatabase(url.toStdString(), "/nonexistent", error));
        QVERIFY(!error.empty());
    }

    // Without its database a replica's calls fail as "unavailable"; when it returns they work
    // again on the same pool.
    void poolRecoversWhenTheDatabaseReturns() {
        const auto replicas = openReplicas(true);
        if (replicas.empty())
            return;
        replicas[0].store->ping();
        QVERIFY(m_cluster->stop());
        try {
            replicas[0].store->ping();
            QFAIL("a stopped database answered");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::Unavailable);
        }
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        replicas[0].store->ping();
        std::int64_t id = 0;
        QCOMPARE(replicas[0].store->createUser("ada@example.com", "ada", "hash", 1000, id),
                 AccountStore::CreateOutcome::Created);
    }

private:
    static void addBackendRows() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }

    // An empty PostgreSQL database; empty (the case skipped or failed) without one.
    QString freshPostgresDatabase() {
        if (!m_cluster)
            m_cluster = std::make_unique<PostgresCluster>();
        if (!m_cluster->installed()) {
            QTest::qSkip(qPrintable(m_cluster->error()), __FILE__, __LINE__);
            return {};
        }
        const QString url = m_cluster->isRunning() ? m_cluster->createDatabase() : QString();
        if (url.isEmpty())
            QTest::qFail(qPrintable(QStringLiteral("no test database: ") + m_cluster->error()), __FILE__,
                         __LINE__);
        return url;
    }

    // Two stores on one migrated database; none when the case cannot run.
    std::vector<Replica> openReplicas(bool postgres) {
        std::vector<Replica> replicas;
        QString url;
        if (postgres)
            url = freshPostgresDatabase();
        else
            url = QStringLiteral("sqlite://") +
                  m_sqliteDir.filePath(QStringLiteral("accounts-%1.sqlite").arg(++m_files));
        if (url.isEmpty())
            return replicas;
        for (int i = 0; i < 2; ++i) {
            std::string error;
            Replica replica{openDatabase(url.toStdString(), {}, error), nullptr};
            if (!replica.database) {
                QTest::qFail(error.c_str(), __FILE__, __LINE__);
                return {};
            }
            migrate(*replica.database);
            replica.store = std::make_unique<AccountStore>(*replica.database);
            replicas.push_back(std::move(replica));
        }
        return replicas;
    }

    std::unique_ptr<PostgresCluster> m_cluster;
    QTemporaryDir m_sqliteDir;
    int m_files = 0;
};

ZAZ_TEST_MAIN(TestSharedDatabase)
#include "TestSharedDatabase.moc"
