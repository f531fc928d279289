// The account service in-process on a clock the test moves, with a real SQLite store: what
// depends on time (token lifetimes, the refresh reuse interval, reset codes) is checked at its
// edges without waiting.

#include "server/services/AccountService.h"
#include "server/services/Crypto.h"
#include "server/services/MemoryRateCounter.h"
#include "server/services/Schema.h"
#include "server/services/SqliteDatabase.h"
#include "tests/support/MovableServerClock.h"
#include "tests/support/TestMain.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace zaz::server;

namespace {

// Keeps what would be sent, so a test can read the reset code.
class KeptMail final : public Mailer {
public:
    // Both members take the same mutex, so sending and reading may happen on different threads;
    // mails() hands back a copy made under the lock.
    void send(Mail mail) override {
        std::lock_guard lock(m_mutex);
        m_mails.push_back(std::move(mail));
    }
    std::vector<Mail> mails() {
        std::lock_guard lock(m_mutex);
        return m_mails;
    }

private:
    std::mutex m_mutex;
    std::vector<Mail> m_mails;
};

// One service on a fresh database.
struct Service {
    // The members are built in declaration order, and the later ones depend on the earlier ones:
    // dir before the database path, database before store, counter before limits, and everything
    // before accounts.
    QTemporaryDir dir;
    zaz::test::MovableServerClock clock;
    KeptMail mail;
    SqliteDatabase database{dir.filePath(QStringLiteral("accounts.sqlite")).toStdString()};
    // The comma expression runs migrate on the database first and then passes the database itself
    // to the store, so the schema exists before the store sees it.
    AccountStore store{(migrate(database), database)};
    PasswordHasher hasher;
    TokenSigner signer{std::string(32, 'k')};
    MemoryRateCounter counter;
    RateLimits limits{counter};
    AccountService accounts;

    explicit Service(AccountService::Lifetimes lifetimes)
        : accounts(store, hasher, signer, limits, mail, clock, lifetimes) {}

    // A failed sign-up aborts the whole run with qFatal, because every case needs this account
    // before it can check anything.
    AuthTokens signup() {
        const auto tokens = accounts.signup("ada@example.com", "ada", "correct horse", "laptop", "127.0.0.1");
        if (!tokens.ok())
            qFatal("signup failed: %s", tokens.failure().detail.c_str());
        return tokens.value();
    }
};

// Arguments are in seconds: access token life, refresh token life, and the window in which a spent
// refresh token may still be exchanged again. For example, lifetimes(60, 600, 30) gives 60 s, 600
// s and 30 s.
AccountService::Lifetimes lifetimes(std::int64_t access, std::int64_t refresh, std::int64_t reuse) {
    AccountService::Lifetimes out;
    out.accessSeconds = access;
    out.refreshSeconds = refresh;
    out.refreshReuseSeconds = reuse;
    return out;
}

// An accepted result becomes "(accepted)". A QCOMPARE against an expected failure detail then
// shows what actually happened instead of reading a failure that isn't there.
QString detailOf(const Result<AuthTokens>& result) {
    return result.ok() ? QStringLiteral("(accepted)") : QString::fromStdString(result.failure().detail);
}

} // namespace

class TestAccountService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(crypto::initialise()); }

    // A spent refresh token presented again: exchanged once more inside the interval, the whole
    // login ended after it.
    void refreshTokenPresentedAgain_data() {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("exchanged");
        QTest::newRow("the same second") << qint64(30) << qint64(0) << true;
        // The window is half-open: 29 s after the first exchange falls inside a 30 s interval,
        // while 30 s is already outside it.
        QTest::newRow("the interval's last second") << qint64(30) << qint64(29) << true;
        QTest::newRow("the interval is over") << qint64(30) << qint64(30) << false;
        QTest::newRow("an hour later") << qint64(30) << qint64(3600) << false;
        // An interval of 0 makes even an immediate second presentation count as reuse.
        QTest::newRow("no interval") << qint64(0) << qint64(0) << false;
    }
    void refreshTokenPresentedAgain() {
        QFETCH(qint64, interval);
        QFETCH(qint64, after);
        QFETCH(bool, exchanged);
        // Access tokens live two hours and refresh tokens 30 days, far longer than any advance
        // here, so only the reuse interval decides the outcome.
        Service service(lifetimes(7200, 30 * 24 * 3600, interval));
        const AuthTokens first = service.signup();
        const auto rotated = service.accounts.refresh(first.refreshToken);
        QVERIFY(rotated.ok());

        service.clock.advance(after);
        const auto again = service.accounts.refresh(first.refreshToken);
        if (exchanged) {
            QVERIFY2(again.ok(), qPrintable(detailOf(again)));
            // The repeated exchange issues a new refresh token rather than handing back the one
            // from the first exchange.
            QVERIFY(again.value().refreshToken != rotated.value().refreshToken);
            QCOMPARE(again.value().email, std::string("ada@example.com"));
            // Both successors belong to the login, which goes on.
            QVERIFY(service.accounts.authenticate(rotated.value().accessToken).ok());
            QVERIFY(service.accounts.authenticate(again.value().accessToken).ok());
            QVERIFY(service.accounts.refresh(rotated.value().refreshToken).ok());
            QVERIFY(service.accounts.refresh(again.value().refreshToken).ok());
        } else {
            // Outside the window the whole login is revoked. The spent token is refused as reuse,
            // its successor as revoked, and the successor's access token fails authentication.
            QCOMPARE(detailOf(again), QStringLiteral("Refresh token reuse detected; please log in again"));
            QCOMPARE(detailOf(service.accounts.refresh(rotated.value().refreshToken)),
                     QStringLiteral("Refresh token revoked"));
            const auto access = service.accounts.authenticate(rotated.value().accessToken);
            QVERIFY(!access.ok());
            QCOMPARE(access.failure().detail, std::string("Token revoked"));
        }
    }

    // The exchange at 20 s does not restart the window. The presentation at 20 + 10 = 30 s after
    // the first exchange is therefore reuse.
    void reuseIntervalCountsFromTheFirstExchange() {
        Service service(lifetimes(900, 30 * 24 * 3600, 30));
        const AuthTokens first = service.signup();
        QVERIFY(service.accounts.refresh(first.refreshToken).ok());
        service.clock.advance(20);
        QVERIFY(service.accounts.refresh(first.refreshToken).ok());
        service.clock.advance(10);
        QCOMPARE(detailOf(service.accounts.refresh(first.refreshToken)),
                 QStringLiteral("Refresh token reuse detected; please log in again"));
    }

    // Many requests of one client refreshing with the same token at the same moment all get a
    // working pair, and the login survives.
    void simultaneousRefreshesAllSucceed() {
        Service service(lifetimes(900, 30 * 24 * 3600, 30));
        // Each of the 20 rounds starts from the refresh token left by the round before.
        std::string token = service.signup().refreshToken;
        for (int round = 0; round < 20; ++round) {
            // Every slot starts as a failure, so a thread that never stored its result fails the
            // check.
            std::vector<Result<AuthTokens>> results(4, Failure{Failure::Kind::Invalid, "not run"});
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < results.size(); ++i) {
                threads.emplace_back([&, i] {
                    // The atomic counter acts as a spin barrier: each thread yields until all four
                    // have arrived, so the four refresh calls start as close together as possible.
                    ++ready;
                    while (ready < int(results.size()))
                        std::this_thread::yield();
                    results[i] = service.accounts.refresh(token);
                });
            }
            for (auto& thread : threads)
                thread.join();
            for (const auto& result : results)
                QVERIFY2(result.ok(), qPrintable(detailOf(result)));
            // Taking the last successor checks that a token from the race still carries the login
            // into the next round.
            token = results.back().value().refreshToken;
        }
        QVERIFY(service.accounts.refresh(token).ok());
    }

    void lifetimesEndAtTheirLastSecond() {
        Service service(lifetimes(60, 600, 30));
        const AuthTokens tokens = service.signup();

        // With a 60 s access life, the token still authenticates at exactly 60 s and is expired at
        // 61 s.
        service.clock.advance(60);
        QVERIFY(service.accounts.authenticate(tokens.accessToken).ok());
        service.clock.advance(1);
        const auto expired = service.accounts.authenticate(tokens.accessToken);
        QVERIFY(!expired.ok());
        QCOMPARE(expired.failure().detail, std::string("Token expired"));
        // An expired access token still names its login for logout, and the refresh token outlives it.
        const auto renewed = service.accounts.refresh(tokens.refreshToken);
        QVERIFY2(renewed.ok(), qPrintable(detailOf(renewed)));
        QVERIFY(service.accounts.authenticate(renewed.value().accessToken).ok());

        // The renewed refresh token lives 600 s from its issue.
        service.clock.advance(599);
        // The refresh at 599 s is just inside the renewed token's 600 s life. The token it issues
        // is then 600 s old after the next advance, and at exactly 600 s it is already expired,
        // unlike the access token at exactly 60 s.
        const AuthTokens later = service.accounts.refresh(renewed.value().refreshToken).value();
        service.clock.advance(600);
        QCOMPARE(detailOf(service.accounts.refresh(later.refreshToken)),
                 QStringLiteral("Refresh token expired"));
    }

    void resetCodeWorksForAnHour_data() {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at once") << qint64(0) << true;
        // The reset code is accepted 3599 s after it was sent and refused at 3600 s.
        QTest::newRow("the hour's last second") << qint64(3599) << true;
        QTest::newRow("an hour later") << qint64(3600) << false;
    }
    void resetCodeWorksForAnHour() {
        QFETCH(qint64, after);
        QFETCH(bool, accepted);
        Service service(lifetimes(900, 30 * 24 * 3600, 30));
        const AuthTokens tokens = service.signup();
        // The result of forgotPassword is not checked; what matters is that exactly one mail was
        // kept.
        service.accounts.forgotPassword("ada@example.com", "127.0.0.1");
        QCOMPARE(service.mail.mails().size(), std::size_t(1));
        const Mail mail = service.mail.mails().front();
        QCOMPARE(mail.to, std::string("ada@example.com"));
        QVERIFY(mail.purpose.find("ada@") == std::string::npos); // log lines carry no address
        // The code stands on a line of its own.
        const auto line = QRegularExpression(QStringLiteral("\\n\\n([A-Za-z0-9_-]{40,})\\n\\n"))
                              .match(QString::fromStdString(mail.textBody));
        QVERIFY2(line.hasMatch(), mail.textBody.c_str());

        service.clock.advance(after);
        const auto reset = service.accounts.resetPassword(line.captured(1).toStdString(), "brand new");
        QCOMPARE(reset.ok(), accepted);
        if (!accepted) {
            QCOMPARE(reset.failure().detail, std::string("Invalid or expired reset token"));
            return;
        }
        // A successful reset revokes the access token issued before it, and the new password logs
        // in.
        QVERIFY(!service.accounts.authenticate(tokens.accessToken).ok());
        QVERIFY(service.accounts.login("ada@example.com", "brand new", "laptop", "127.0.0.1").ok());
    }
};

ZAZ_TEST_MAIN(TestAccountService)
#include "TestAccountService.moc"
