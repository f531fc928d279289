/*
 * Runs the account endpoints of the real server binary end to end over HTTP, once on its own
 * SQLite file and once on a PostgreSQL database from a private cluster. Before each test function,
 * init starts a server on a fresh database chosen by useFreshDatabase and hands it the signing
 * secret through ZAZ_JWT_SECRET. After each one, cleanup stops it and requires exit code 0.
 * Functions that need other options call restartWith, which goes through cleanup and starts again
 * on the same database. The token helpers rebuild and re-sign access tokens with the known secret,
 * so a tampered token differs from an accepted one in one respect only.
 */
#include "tests/server/ServerFixture.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zaz::test;

namespace {

// Every server started here gets this secret, which lets makeToken sign tokens the server accepts;
// the log test also checks that it never appears in the log.
const QString kSecret = QStringLiteral("a-test-signing-secret-that-is-long-enough-1234");

// Token segments use URL-safe base64 with the trailing padding dropped.
QByteArray b64url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromB64url(const QByteArray& data) {
    return QByteArray::fromBase64(data, QByteArray::Base64UrlEncoding);
}

// HMAC-SHA256 of the signing input, encoded the same way as the other segments.
QByteArray hs256(const QByteArray& input, const QByteArray& key) {
    return b64url(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256));
}

// Decodes the middle segment as a JSON object. A string without a dot gives an empty segment and
// therefore an empty object.
QJsonObject payloadOf(const QString& token) {
    return QJsonDocument::fromJson(fromB64url(token.toUtf8().split('.').value(1))).object();
}

// Builds header.payload.signature from compact JSON. With an empty key the signature segment is
// empty but the final dot stays, which gives the three-part shape of an unsigned token.
QString makeToken(const QJsonObject& header, const QJsonObject& payload, const QByteArray& key) {
    const QByteArray input = b64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + "." +
                             b64url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(input + "." + (key.isEmpty() ? QByteArray() : hs256(input, key)));
}

} // namespace

class TestServerAccounts : public QObject {
    Q_OBJECT

private slots:
    // Every case runs on both kinds of storage: the service's own SQLite file, and a PostgreSQL
    // database of a private cluster.
    void initTestCase_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }

    // When the case cannot run, useFreshDatabase has already skipped or failed it, so no server is
    // started and m_server stays null.
    void init() {
        if (!useFreshDatabase())
            return;
        m_server = startServer(m_databaseArguments, {{QStringLiteral("ZAZ_JWT_SECRET"), kSecret}});
        QVERIFY(m_server);
        m_client = std::make_unique<ServerClient>(m_server->baseUrl());
    }
    // With no server, as in a skipped case, only the resets happen.
    void cleanup() {
        m_client.reset();
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        m_server.reset();
    }

    void healthReportsHealthyAndVersion() {
        const HttpReply reply = m_client->get(QStringLiteral("/health"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("healthy"));
        // Only the presence of some version string is checked, not its value.
        QVERIFY(!reply.json().value(QStringLiteral("version")).toString().isEmpty());
        // The database status is nested inside the reply; a missing key reads as an empty string
        // and fails the comparison.
        QCOMPARE(reply.json()[QStringLiteral("database")][QStringLiteral("status")].toString(),
                 QStringLiteral("ok"));
    }

    void signupReturnsTokensAndMeKnowsTheAccount() {
        const HttpReply reply = m_client->postJson(
            QStringLiteral("/auth/signup"), signupBody(QStringLiteral("ada@example.com"),
                                                       QStringLiteral("Ada.L-1"), QStringLiteral("secret")));
        QCOMPARE(reply.status, 200);
        const QJsonObject body = reply.json();
        QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
        QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral("Ada.L-1"));
        const QString access = body.value(QStringLiteral("access_token")).toString();
        // Two dots mean three segments: header, payload and signature.
        QCOMPARE(access.count(QLatin1Char('.')), 2);
        // The refresh token is opaque; only a minimum length of 32 is checked.
        QVERIFY(body.value(QStringLiteral("refresh_token")).toString().size() >= 32);

        const HttpReply me = m_client->get(QStringLiteral("/auth/me"), access);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
        QCOMPARE(me.json().value(QStringLiteral("username")).toString(), QStringLiteral("Ada.L-1"));

        const HttpReply login =
            m_client->postJson(QStringLiteral("/auth/login"),
                               loginBody(QStringLiteral("ada@example.com"), QStringLiteral("secret")));
        QCOMPARE(login.status, 200);
        QCOMPARE(login.json().value(QStringLiteral("username")).toString(), QStringLiteral("Ada.L-1"));
        // Each login issues a new access token, different from the one sign-up gave.
        QVERIFY(login.json().value(QStringLiteral("access_token")).toString() != access);
    }

    void signupConflicts_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("detail");
        QTest::newRow("same email") << "ada@example.com"
                                    << "other"
                                    << "Email already registered";
        // Email uniqueness ignores case, and the row after next shows that username uniqueness
        // does too.
        QTest::newRow("email in other case") << "ADA@Example.com"
                                             << "other"
                                             << "Email already registered";
        QTest::newRow("same username") << "bob@example.com"
                                       << "ada"
                                       << "Username already taken";
        QTest::newRow("username in other case") << "bob@example.com"
                                                << "ADA"
                                                << "Username already taken";
    }
    void signupConflicts() {
        QFETCH(QString, email);
        QFETCH(QString, username);
        QFETCH(QString, detail);
        // signup first registers the default account, which the second sign-up then collides with.
        QVERIFY(!signup(*m_client).accessToken.isEmpty());
        const HttpReply reply = m_client->postJson(QStringLiteral("/auth/signup"),
                                                   signupBody(email, username, QStringLiteral("secret")));
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.detail(), detail);
    }

    void signupValidation_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("detailPart");
        const QString ok = QStringLiteral("secret");
        QTest::newRow("no at sign") << "ada.example.com"
                                    << "ada" << ok << "email";
        QTest::newRow("no domain dot") << "ada@example"
                                       << "ada" << ok << "email";
        QTest::newRow("space in email") << "a da@example.com"
                                        << "ada" << ok << "email";
        QTest::newRow("two at signs") << "a@b@example.com"
                                      << "ada" << ok << "email";
        QTest::newRow("double dot domain") << "ada@example..com"
                                           << "ada" << ok << "email";
        // Quotes and SQL text in the email field are refused as an invalid email, with the same
        // 422 as any other malformed address.
        QTest::newRow("quote injection") << "x'--@example.com'; DROP TABLE users;--"
                                         << "ada" << ok << "email";
        QTest::newRow("username too short") << "ada@example.com"
                                            << "ab" << ok << "Username";
        // 33 characters is one more than the 32 that checkUsername shows are accepted.
        QTest::newRow("username too long")
            << "ada@example.com" << QString(33, QLatin1Char('a')) << ok << "Username";
        QTest::newRow("username with space") << "ada@example.com"
                                             << "ada lovelace" << ok << "Username";
        QTest::newRow("username with quote") << "ada@example.com"
                                             << "ada'--" << ok << "Username";
        QTest::newRow("username not ascii")
            << "ada@example.com" << QStringLiteral("adélaïde") << ok << "Username";
        // Five characters are refused; passwordOfSixMultibyteCharactersIsAccepted shows that six
        // are enough.
        QTest::newRow("password too short") << "ada@example.com"
                                            << "ada"
                                            << "12345"
                                            << "Password";
        // five characters, ten bytes: length counts characters
        QTest::newRow("password short in characters") << "ada@example.com"
                                                      << "ada" << QStringLiteral("ééééé") << "Password";
    }
    void signupValidation() {
        QFETCH(QString, email);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, detailPart);
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/auth/signup"), signupBody(email, username, password));
        QCOMPARE(reply.status, 422);
        QVERIFY2(reply.detail().contains(detailPart), qPrintable(reply.detail()));
        // Nothing was created.
        QCOMPARE(m_client->get(QStringLiteral("/auth/check-username?username=ada"))
                     .json()
                     .value(QStringLiteral("available"))
                     .toBool(),
                 true);
    }

    // Six two-byte characters make twelve bytes but only six characters, which is just at the
    // minimum length, and the same password then logs in.
    void passwordOfSixMultibyteCharactersIsAccepted() {
        const Account account = signup(*m_client, QStringLiteral("zoe@example.com"), QStringLiteral("zoe"),
                                       QStringLiteral("éééééé"));
        QVERIFY(!account.accessToken.isEmpty());
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/login"),
                                loginBody(QStringLiteral("zoe@example.com"), QStringLiteral("éééééé")))
                     .status,
                 200);
    }

    // Every failure gets the same 401 and detail, whether the email is registered, unknown or not
    // an email at all.
    void loginFailuresLookTheSame_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "ada@example.com"
                                        << "wrong password";
        QTest::newRow("unknown email") << "nobody@example.com"
                                       << "correct horse";
        QTest::newRow("empty password") << "ada@example.com"
                                        << "";
        QTest::newRow("not an email") << "ada"
                                      << "correct horse";
        QTest::newRow("sql in email") << "' OR '1'='1"
                                      << "' OR '1'='1";
    }
    void loginFailuresLookTheSame() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        // The account exists, so the wrong-password and unknown-email rows really differ on the
        // server's side.
        signup(*m_client);
        const HttpReply reply = m_client->postJson(QStringLiteral("/auth/login"), loginBody(email, password));
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.detail(), QStringLiteral("Invalid email or password"));
        QVERIFY(!reply.json().contains(QStringLiteral("access_token")));
    }

    void loginIgnoresEmailCase() {
        signup(*m_client);
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/auth/login"),
                               loginBody(QStringLiteral("Ada@EXAMPLE.com"), QStringLiteral("correct horse")));
        QCOMPARE(reply.status, 200);
        // A login with a mixed-case email succeeds, and the reply carries the email in the
        // lower-case form it was signed up with.
        QCOMPARE(reply.json().value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    }

    void refreshRotatesAndReuseRevokesTheFamily() {
        // Without a reuse interval, the first presentation again counts as theft.
        restartWith({QStringLiteral("--refresh-reuse-interval"), QStringLiteral("0")});
        const Account account = signup(*m_client);
        const HttpReply first = m_client->postJson(QStringLiteral("/auth/refresh"),
                                                   {{QStringLiteral("refresh_token"), account.refreshToken}});
        QCOMPARE(first.status, 200);
        const QString access2 = first.json().value(QStringLiteral("access_token")).toString();
        const QString refresh2 = first.json().value(QStringLiteral("refresh_token")).toString();
        QVERIFY(!access2.isEmpty());
        QVERIFY(!refresh2.isEmpty());
        QVERIFY(refresh2 != account.refreshToken);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), access2).status, 200);

        // A second login is another family and must survive what follows.
        const HttpReply otherLogin =
            m_client->postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password));
        // This second login is a separate family, and its access token still has to work after the
        // reuse below.
        const QString otherAccess = otherLogin.json().value(QStringLiteral("access_token")).toString();

        // The spent token again: refused, and everything descended from that login is revoked.
        const HttpReply reuse = m_client->postJson(QStringLiteral("/auth/refresh"),
                                                   {{QStringLiteral("refresh_token"), account.refreshToken}});
        // Presenting the spent token once more revokes its whole family: the successor refresh
        // token and both of that login's access tokens now get 401.
        QCOMPARE(reuse.status, 401);
        QVERIFY(!reuse.detail().isEmpty());
        QCOMPARE(
            m_client->postJson(QStringLiteral("/auth/refresh"), {{QStringLiteral("refresh_token"), refresh2}})
                .status,
            401);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), access2).status, 401);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), account.accessToken).status, 401);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), otherAccess).status, 200);
    }

    // A transcription and an answer that both met an expired access token refresh with the same
    // token at the same moment: both get a working pair and the login goes on.
    void simultaneousRefreshesKeepTheLogin() {
        // No --refresh-reuse-interval is passed here, so the server's default applies. With 0, as
        // in refreshRotatesAndReuseRevokesTheFamily, the second request of each round would count
        // as reuse.
        Account account = signup(*m_client);
        QNetworkAccessManager network;
        QString refreshToken = account.refreshToken;
        QString accessToken;
        for (int round = 0; round < 25; ++round) {
            QNetworkRequest request(QUrl(m_server->baseUrl() + QStringLiteral("/auth/refresh")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            const QByteArray body =
                QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}})
                    .toJson(QJsonDocument::Compact);
            // Both posts are queued before any waiting, so the two requests are in flight
            // together.
            std::unique_ptr<QNetworkReply> first(network.post(request, body));
            std::unique_ptr<QNetworkReply> second(network.post(request, body));
            // QTRY_VERIFY_WITH_TIMEOUT keeps processing events while it waits, which lets the
            // replies arrive, for up to 30 s.
            QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 30000);
            for (QNetworkReply* reply : {first.get(), second.get()}) {
                const QByteArray answer = reply->readAll();
                QVERIFY2(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200,
                         qPrintable(QStringLiteral("round %1: ").arg(round) + QString::fromUtf8(answer)));
                const QJsonObject pair = QJsonDocument::fromJson(answer).object();
                // Whichever reply is read second supplies the tokens for the next round, so a
                // successor from either request has to keep working.
                refreshToken = pair.value(QStringLiteral("refresh_token")).toString();
                accessToken = pair.value(QStringLiteral("access_token")).toString();
            }
        }
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), accessToken).status, 200);
        QCOMPARE(
            m_client
                ->postJson(QStringLiteral("/auth/refresh"), {{QStringLiteral("refresh_token"), refreshToken}})
                .status,
            200);
    }

    void refreshWithUnknownTokenIsRefused_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("random") << "bm90IGEgcmVhbCByZWZyZXNoIHRva2VuIGF0IGFsbA";
        QTest::newRow("empty") << "";
        QTest::newRow("sql") << "' OR 1=1 --";
    }
    void refreshWithUnknownTokenIsRefused() {
        QFETCH(QString, token);
        // A well-formed token that was never issued, an empty token and SQL text each get 401 with
        // a detail.
        signup(*m_client);
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/auth/refresh"), {{QStringLiteral("refresh_token"), token}});
        QCOMPARE(reply.status, 401);
        QVERIFY(!reply.detail().isEmpty());
    }

    void logoutRevokesThatLoginOnly() {
        const Account account = signup(*m_client);
        const HttpReply other =
            m_client->postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password));
        const QString otherAccess = other.json().value(QStringLiteral("access_token")).toString();

        // Logout revokes only the login that the access token belongs to; another login by the
        // same account keeps working.
        QCOMPARE(m_client->post(QStringLiteral("/auth/logout"), {}, account.accessToken).status, 200);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), account.accessToken).status, 401);
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/refresh"),
                                {{QStringLiteral("refresh_token"), account.refreshToken}})
                     .status,
                 401);
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), otherAccess).status, 200);
    }

    void logoutAlwaysAnswers200_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("no token") << QString();
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("forged") << "eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.";
    }
    void logoutAlwaysAnswers200() {
        QFETCH(QString, token);
        // Logout answers 200 whatever bearer comes with it: none, a malformed one or a forged one.
        QCOMPARE(m_client->post(QStringLiteral("/auth/logout"), {}, token).status, 200);
    }

    // How long tokens live is checked at its edges on a moved clock (TestAccountService); here,
    // that the options reach the tokens.
    void lifetimeOptionReachesTheAccessToken() {
        // --access-ttl sets the access lifetime in seconds; both expires_in and exp minus iat must
        // equal it.
        restartWith({QStringLiteral("--access-ttl"), QStringLiteral("77")});
        const HttpReply reply = m_client->postJson(
            QStringLiteral("/auth/signup"),
            signupBody(QStringLiteral("ada@example.com"), QStringLiteral("ada"), QStringLiteral("secret")));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("expires_in")).toInt(), 77);
        const QJsonObject claims = payloadOf(reply.json().value(QStringLiteral("access_token")).toString());
        // For example, an iat of 1000 gives an exp of 1077.
        QCOMPARE(claims.value(QStringLiteral("exp")).toInteger() -
                     claims.value(QStringLiteral("iat")).toInteger(),
                 77);
    }

    void tamperedTokensAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another key") << "another key";
        QTest::newRow("alg none") << "alg none";
        QTest::newRow("alg none with signature") << "alg none with signature";
        QTest::newRow("alg HS512") << "alg HS512";
        QTest::newRow("payload changed") << "payload changed";
        QTest::newRow("signature cut") << "signature cut";
        QTest::newRow("expired") << "expired";
        QTest::newRow("refresh token as bearer") << "refresh token as bearer";
        QTest::newRow("garbage") << "garbage";
    }
    void tamperedTokensAreRefused() {
        QFETCH(QString, kind);
        const Account account = signup(*m_client);
        // A second account exists so that the subject written in the "payload changed" case
        // belongs to a real user.
        signup(*m_client, QStringLiteral("eve@example.com"), QStringLiteral("eve"),
               QStringLiteral("eve secret"));
        const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                 {QStringLiteral("typ"), QStringLiteral("JWT")}};
        // The claims come from a real token, so each row changes only what its kind names.
        QJsonObject payload = payloadOf(account.accessToken);
        const QByteArray key = kSecret.toUtf8();

        // The crafting itself is right: re-signed with the real key, the same claims pass.
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), makeToken(header, payload, key)).status, 200);

        QString token;
        if (kind == QLatin1String("another key")) {
            // Right algorithm and claims, but a key other than kSecret.
            token = makeToken(header, payload, "some-other-key-of-the-same-length-123456");
        } else if (kind == QLatin1String("alg none")) {
            // The header declares no algorithm and the signature segment is empty.
            token = makeToken({{QStringLiteral("alg"), QStringLiteral("none")}}, payload, {});
        } else if (kind == QLatin1String("alg none with signature")) {
            // The header still says none even though the real key signed the token; the header
            // alone has to make it fail.
            token = makeToken({{QStringLiteral("alg"), QStringLiteral("none")}}, payload, key);
        } else if (kind == QLatin1String("alg HS512")) {
            // The header declares HS512 over an HS256 signature made with the real key, and it is
            // refused; the declared algorithm has to match.
            token = makeToken({{QStringLiteral("alg"), QStringLiteral("HS512")}}, payload, key);
        } else if (kind == QLatin1String("payload changed")) {
            // The original header and signature are kept while the payload names another subject,
            // so the signature no longer matches.
            const QStringList parts = account.accessToken.split(QLatin1Char('.'));
            QJsonObject changed = payload;
            changed[QStringLiteral("sub")] = QStringLiteral("2"); // eve
            token = QString::fromLatin1(parts[0].toLatin1() + "." +
                                        b64url(QJsonDocument(changed).toJson(QJsonDocument::Compact)) + "." +
                                        parts[2].toLatin1());
        } else if (kind == QLatin1String("signature cut")) {
            // Dropping the last four characters corrupts the signature segment.
            token = account.accessToken.left(account.accessToken.size() - 4);
        } else if (kind == QLatin1String("expired")) {
            // exp is set 10 s before iat and the token is signed with the real key, so only expiry
            // can make it fail.
            payload[QStringLiteral("exp")] = payload.value(QStringLiteral("iat")).toInteger() - 10;
            token = makeToken(header, payload, key);
        } else if (kind == QLatin1String("refresh token as bearer")) {
            // The opaque refresh token is not a three-part token and must not work as a bearer.
            token = account.refreshToken;
        } else {
            token = QStringLiteral("not.a.token");
        }
        const HttpReply reply = m_client->get(QStringLiteral("/auth/me"), token);
        QCOMPARE(reply.status, 401);
        QVERIFY(!reply.detail().isEmpty());
        // The refusal must not echo the account's email.
        QVERIFY(!reply.body.contains("ada@example.com"));
    }

    void meWithoutTokenIs401() {
        const HttpReply reply = m_client->get(QStringLiteral("/auth/me"));
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.detail(), QStringLiteral("Not authenticated"));
    }

    // A name that breaks the rule is refused for that reason, with the rule; not as taken.
    void checkUsername_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::newRow("taken") << "ada" << false << "taken";
        QTest::newRow("taken in other case") << "ADA" << false << "taken";
        QTest::newRow("free") << "grace_h" << true << "";
        // A name of exactly 32 characters is allowed and 33 are not. Query values are
        // percent-encoded, so rows like "space" and "letter outside ASCII" send the encoded form
        // of what their names say.
        QTest::newRow("32 characters") << QString(32, QLatin1Char('g')) << true << "";
        QTest::newRow("33 characters") << QString(33, QLatin1Char('g')) << false << "invalid";
        QTest::newRow("too short") << "ab" << false << "invalid";
        QTest::newRow("space") << "ada%20l" << false << "invalid";
        QTest::newRow("letter outside ASCII") << "ad%C3%A9le" << false << "invalid";
        QTest::newRow("sql") << "x%27%20OR%20%271%27%3D%271" << false << "invalid";
        QTest::newRow("empty") << "" << false << "invalid";
        QTest::newRow("not utf-8") << "%FF%FEabc" << false << "invalid";
    }
    void checkUsername() {
        QFETCH(QString, query);
        QFETCH(bool, available);
        QFETCH(QString, reason);
        signup(*m_client);
        const HttpReply reply = m_client->get(QStringLiteral("/auth/check-username?username=") + query);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().value(QStringLiteral("available")).isBool());
        QCOMPARE(reply.json().value(QStringLiteral("available")).toBool(), available);
        QCOMPARE(reply.json().value(QStringLiteral("reason")).toString(), reason);
        // The rule comes with an invalid name, in the words sign-up uses for it.
        QCOMPARE(reply.detail().isEmpty(), reason != QLatin1String("invalid"));
        if (reason == QLatin1String("invalid")) {
            // The same name, decoded, goes to sign-up, which must refuse it with exactly the
            // detail that check-username gave.
            const HttpReply refused = m_client->postJson(
                QStringLiteral("/auth/signup"),
                signupBody(QStringLiteral("new@example.com"), QUrl::fromPercentEncoding(query.toLatin1()),
                           QStringLiteral("secret")));
            QCOMPARE(refused.status, 422);
            QCOMPARE(refused.detail(), reply.detail());
        }
    }

    void forgotAndResetPassword() {
        const Account account = signup(*m_client);
        // Reset mails are written as files in the outbox folder inside the server's data folder.
        const QDir outbox(m_server->dataDir() + QStringLiteral("/outbox"));

        const HttpReply unknown =
            m_client->postJson(QStringLiteral("/auth/forgot-password"),
                               {{QStringLiteral("email"), QStringLiteral("nobody@example.com")}});
        QCOMPARE(unknown.status, 200);
        // An unknown email still gets 200, and no mail is written for it.
        QCOMPARE(outbox.entryList(QDir::Files).size(), 0);

        const HttpReply known = m_client->postJson(QStringLiteral("/auth/forgot-password"),
                                                   {{QStringLiteral("email"), account.email}});
        QCOMPARE(known.status, 200);
        QCOMPARE(known.body, unknown.body); // no hint whether the account exists
        // The mail is written in the background; the log says where it went.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->log().contains("password reset mail for user 1 written to " +
                                                          QFile::encodeName(outbox.path())),
                                 10000);
        const QStringList mails = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files);
        QCOMPARE(mails.size(), 1);
        const QString mailPath = outbox.filePath(mails.first());
        // The mail file must not be readable by group or others, since it holds a live reset code.
        QCOMPARE(QFileInfo(mailPath).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        QFile mailFile(mailPath);
        QVERIFY(mailFile.open(QIODevice::ReadOnly));
        const QString mail = QString::fromUtf8(mailFile.readAll());
        QVERIFY(mail.contains(QStringLiteral("To: <ada@example.com>")));
        QVERIFY(mail.contains(QStringLiteral("Subject: ")));
        // The code stands on a line of its own.
        const auto match =
            QRegularExpression(QStringLiteral("\\r\\n\\r\\n([A-Za-z0-9_-]{40,})\\r\\n\\r\\n")).match(mail);
        QVERIFY(match.hasMatch());
        const QString code = match.captured(1);

        const HttpReply tooShort = m_client->postJson(
            QStringLiteral("/auth/reset-password"),
            {{QStringLiteral("token"), code}, {QStringLiteral("new_password"), QStringLiteral("12345")}});
        // A too-short new password is refused with 422 and leaves the code usable, as the next
        // reset shows.
        QCOMPARE(tooShort.status, 422);

        const HttpReply reset = m_client->postJson(
            QStringLiteral("/auth/reset-password"),
            {{QStringLiteral("token"), code}, {QStringLiteral("new_password"), QStringLiteral("brand new")}});
        QCOMPARE(reset.status, 200);

        // Old sessions and the old password are gone; the new one works.
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), account.accessToken).status, 401);
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/refresh"),
                                {{QStringLiteral("refresh_token"), account.refreshToken}})
                     .status,
                 401);
        QCOMPARE(m_client->postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password))
                     .status,
                 401);
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/auth/login"),
                                loginBody(account.email, QStringLiteral("brand new")))
                     .status,
                 200);

        // The code works once.
        const HttpReply again = m_client->postJson(
            QStringLiteral("/auth/reset-password"),
            {{QStringLiteral("token"), code}, {QStringLiteral("new_password"), QStringLiteral("third one")}});
        // A spent code gets 400, as an invalid code, not 422, which would mean a bad field.
        QCOMPARE(again.status, 400);
        QVERIFY(!again.detail().isEmpty());
    }

    void resetWithBadCodeIsRefused_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        // An unknown or empty code gets 400 with the invalid-or-expired detail, while a 10 KB one
        // is refused as a too-long field with 422.
        QTest::newRow("made up") << "made-up-code" << 400 << "Invalid or expired reset token";
        QTest::newRow("10 KB") << QString(10 * 1024, QLatin1Char('x')) << 422 << "Field 'token' is too long";
        QTest::newRow("empty") << "" << 400 << "Invalid or expired reset token";
    }
    void resetWithBadCodeIsRefused() {
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, detail);
        const HttpReply reply = m_client->postJson(
            QStringLiteral("/auth/reset-password"),
            {{QStringLiteral("token"), code}, {QStringLiteral("new_password"), QStringLiteral("whatever1")}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.detail(), detail);
    }

    // Failed logins hold back the device they come from, and a device the account does not know
    // also by those from its address, loosely by those on the account from anywhere, and by those
    // from its address on any account. A device that signed in before gets in with the right
    // password whatever others tried. Behind a proxy, so each attempt can name its address.
    void lockout_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("knownStatus"); // the device the account signed up from
        // Five failures from one unknown device hold that device back, and new devices on its
        // address too.
        QTest::newRow("one stranger device") << "same device" << 5 << 200;
        // When the failing device is the known one, it loses its own exemption: even the right
        // password from it gets 429.
        QTest::newRow("the known device itself") << "known device" << 5 << 429;
        QTest::newRow("a new device each time") << "new devices" << 5 << 200;
        // 50 failures from new devices spread over 13 addresses, fewer per address than the five
        // used in the other rows. Only the account-wide count can then hold back a new device,
        // even from an address that never failed.
        QTest::newRow("new devices and addresses") << "new devices and addresses" << 50 << 200;
        // 20 failures on 20 made-up accounts from one address hold back new devices on that
        // address for the real account too.
        QTest::newRow("other accounts from one address") << "other accounts" << 20 << 200;
    }
    void lockout() {
        QFETCH(QString, pattern);
        QFETCH(int, failures);
        QFETCH(int, knownStatus);
        restartBehindProxy();
        const Account account = signup(*m_client);
        const QString failingDevice = pattern == QLatin1String("known device")
                                          ? QStringLiteral("test-device")
                                          : QStringLiteral("thief-device");
        const QString address = QStringLiteral("203.0.113.7");
        for (int i = 0; i < failures; ++i) {
            QString email = account.email;
            QString device = failingDevice;
            QString from = address;
            if (pattern.startsWith(QLatin1String("new devices")))
                device = QStringLiteral("thief-%1").arg(i);
            if (pattern == QLatin1String("new devices and addresses"))
                from = QStringLiteral("198.51.100.%1").arg(i / 4); // four from each
            if (pattern == QLatin1String("other accounts"))
                email = QStringLiteral("guess%1@example.com").arg(i);
            // Every wrong attempt in the loop must still get 401, so no limit takes effect while
            // these counts are building up.
            QCOMPARE(login(email, QStringLiteral("wrong"), device, from).status, 401);
        }
        // A device that failed is held back wherever it turns up.
        if (pattern == QLatin1String("same device") || pattern == QLatin1String("known device"))
            QCOMPARE(
                login(account.email, account.password, failingDevice, QStringLiteral("192.0.2.200")).status,
                429);
        // So is a new device, on the address that failed (from anywhere, once the account as a
        // whole has seen too many failures).
        const HttpReply stranger = login(
            account.email, account.password, QStringLiteral("new-laptop"),
            pattern == QLatin1String("new devices and addresses") ? QStringLiteral("192.0.2.1") : address);
        QCOMPARE(stranger.status, 429);
        QCOMPARE(stranger.detail(), QStringLiteral("Too many attempts (rate limit)"));
        // The known device with the right password gets 200 in every row except the one where it
        // did the failing.
        QCOMPARE(login(account.email, account.password, QStringLiteral("test-device"), address).status,
                 knownStatus);
    }

    // The server runs twice on one data folder, so the second run starts with the first run's
    // account and known devices.
    void knownDevicesOutliveARestart() {
        // Stops the server that init started; this function then starts its own servers.
        cleanup();
        QVERIFY(useFreshDatabase()); // this service makes its own signing key
        QTemporaryDir data;
        Account account;
        for (int run = 0; run < 2; ++run) {
            if (run == 1) {
                m_client.reset();
                QCOMPARE(m_server->stop(), 0);
            }
            m_server = std::make_unique<ServerProcess>(QStringLiteral(ZAZ_SERVER_BINARY));
            // The same folder and database arguments on both runs, so the second run works on the
            // first run's data.
            m_server->setDataDir(data.path());
            m_server->setArguments(QStringList{QStringLiteral("--behind-proxy")} + m_databaseArguments);
            QVERIFY(m_server->start());
            m_client = std::make_unique<ServerClient>(m_server->baseUrl());
            if (run == 0)
                account = signup(*m_client);
        }
        const QString address = QStringLiteral("203.0.113.7");
        for (int i = 0; i < 5; ++i)
            login(account.email, QStringLiteral("wrong"), QStringLiteral("thief-%1").arg(i), address);
        // After five failures from new devices on one address, a new device there is refused,
        // while the device that signed up in the first run still gets in.
        QCOMPARE(login(account.email, account.password, QStringLiteral("new-laptop"), address).status, 429);
        QCOMPARE(login(account.email, account.password, QStringLiteral("test-device"), address).status, 200);
        // A login adds its device: the new one gets past the failures too, from then on.
        QCOMPARE(login(account.email, account.password, QStringLiteral("second-device"),
                       QStringLiteral("192.0.2.9"))
                     .status,
                 200);
        // The second device was first seen from another address and now passes even on the address
        // that failed.
        QCOMPARE(login(account.email, account.password, QStringLiteral("second-device"), address).status,
                 200);
        m_client.reset();
        QCOMPARE(m_server->stop(), 0); // before its data folder goes
        m_server.reset();
    }

    // Twenty sign-ups from one forwarded address succeed, the 21st gets 429, and another address
    // is not affected.
    void signupsArePerAddressLimited() {
        restartBehindProxy();
        // The X-Forwarded-For header names the address each sign-up comes from, which the server
        // reads because it was restarted behind a proxy.
        const auto signupFrom = [this](int n, const QByteArray& address) {
            const QString name = QStringLiteral("user%1").arg(n);
            return m_client->send("POST", QStringLiteral("/auth/signup"),
                                  QJsonDocument(signupBody(name + QStringLiteral("@example.com"), name,
                                                           QStringLiteral("secret")))
                                      .toJson(QJsonDocument::Compact),
                                  QString(), 30000, {qMakePair(QByteArray("X-Forwarded-For"), address)});
        };
        for (int i = 0; i < 20; ++i)
            QCOMPARE(signupFrom(i, "203.0.113.7").status, 200);
        const HttpReply refused = signupFrom(20, "203.0.113.7");
        QCOMPARE(refused.status, 429);
        QVERIFY2(refused.detail().contains(QStringLiteral("rate limit")), qPrintable(refused.detail()));
        QCOMPARE(signupFrom(21, "198.51.100.2").status, 200);
    }

    void resetMailsAreLimitedQuietly() {
        restartBehindProxy();
        const QDir outbox(m_server->dataDir() + QStringLiteral("/outbox"));
        const auto forgot = [this](const QString& email, const QByteArray& address) {
            return m_client->send(
                "POST", QStringLiteral("/auth/forgot-password"),
                QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}).toJson(QJsonDocument::Compact),
                QString(), 30000, {qMakePair(QByteArray("X-Forwarded-For"), address)});
        };
        const Account victim = signup(*m_client);
        // With the first request plus seven in the loop, the account is asked for eight times,
        // each from a different address.
        const HttpReply first = forgot(victim.email, "203.0.113.7");
        for (int i = 1; i < 8; ++i) {
            const HttpReply reply = forgot(victim.email, QByteArray("198.51.100.") + QByteArray::number(i));
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, first.body); // nothing tells a limited request from another
        }
        // A request is limited before its reply; the mails themselves are written in the background.
        QCOMPARE(m_server->log().count("password reset asked for too often"), 5);
        // Eight requests give three mails and five limited requests, so the count for one account
        // allows three.
        QTRY_COMPARE(outbox.entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 3);

        // One address asking for many accounts.
        for (int i = 0; i < 11; ++i)
            signup(*m_client, QStringLiteral("other%1@example.com").arg(i), QStringLiteral("other%1").arg(i));
        // Eleven accounts asked for from one address give ten mails and one limited request,
        // bringing the totals to 5 + 1 limited and 3 + 10 mails.
        for (int i = 0; i < 11; ++i) {
            const HttpReply reply = forgot(QStringLiteral("other%1@example.com").arg(i), "192.0.2.44");
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, first.body);
        }
        QCOMPARE(m_server->log().count("password reset asked for too often"), 5 + 1);
        QTRY_COMPARE(outbox.entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 3 + 10);
    }

    void behindProxyCountsTheLastForwardedEntry() {
        restartBehindProxy();
        const Account account = signup(*m_client);
        // The client claims an address; only the proxy's last entry counts.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login(account.email, QStringLiteral("wrong"), QStringLiteral("thief-%1").arg(i),
                           QStringLiteral("1.2.3.4, 203.0.113.7"))
                         .status,
                     401);
        QCOMPARE(login(account.email, account.password, QStringLiteral("new-laptop"),
                       QStringLiteral("9.9.9.9, 203.0.113.7"))
                     .status,
                 429);
        QCOMPARE(login(account.email, account.password, QStringLiteral("new-laptop"),
                       QStringLiteral("1.2.3.4, 198.51.100.2"))
                     .status,
                 200);
    }

    void successfulLoginsAreNotLimited() {
        const Account account = signup(*m_client);
        // Eight right-password logins in a row are all 200; successes do not count toward the
        // limits.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(
                m_client->postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password))
                    .status,
                200);
    }

    void logHasOneLinePerRequestAndNoSecrets() {
        const Account account = signup(*m_client);
        const HttpReply login =
            m_client->postJson(QStringLiteral("/auth/login"), loginBody(account.email, account.password));
        QCOMPARE(login.status, 200);
        const QString loginAccess = login.json().value(QStringLiteral("access_token")).toString();
        const QString loginRefresh = login.json().value(QStringLiteral("refresh_token")).toString();
        QCOMPARE(m_client->get(QStringLiteral("/auth/me"), loginAccess).status, 200);
        // The refresh and the failed login run so that their tokens and password have a chance to
        // show up in the log.
        m_client->postJson(QStringLiteral("/auth/refresh"),
                           {{QStringLiteral("refresh_token"), loginRefresh}});
        m_client->postJson(QStringLiteral("/auth/login"),
                           loginBody(account.email, QStringLiteral("a wrong one")));

        // Stopping first makes the log complete before it is searched.
        QCOMPARE(m_server->stop(), 0);
        const QString log = QString::fromUtf8(m_server->log());
        QVERIFY2(QRegularExpression(QStringLiteral("POST /auth/login 200 \\d+ms")).match(log).hasMatch(),
                 qPrintable(log));
        QVERIFY(QRegularExpression(QStringLiteral("GET /auth/me 200 \\d+ms")).match(log).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("POST /auth/login 401 \\d+ms")).match(log).hasMatch());
        for (const QString& secret :
             {account.password, QStringLiteral("a wrong one"), account.accessToken, account.refreshToken,
              loginAccess, loginRefresh, kSecret, m_databasePassword}) {
            QVERIFY2(!log.contains(secret),
                     qPrintable(QStringLiteral("log holds a secret: ") + secret.left(8)));
        }
        QVERIFY(!log.contains(QStringLiteral("Bearer")));
        QVERIFY(!log.contains(QStringLiteral("ada@example.com")));
        // The server has already stopped, so cleanup finds no server and compares no exit code.
        m_server.reset();
    }

private:
    // The service's data folder holds its SQLite file anew each time; a PostgreSQL case gets a new
    // database of the cluster, which is made once for the whole class.
    // False when the case cannot run (skipped, or failed).
    bool useFreshDatabase() {
        // QFETCH_GLOBAL reads the initTestCase_data row the current run belongs to.
        QFETCH_GLOBAL(bool, postgres);
        m_databaseArguments.clear();
        // Reset on every call, so a SQLite case never checks its log against the password of an
        // earlier PostgreSQL case.
        m_databasePassword = QStringLiteral("no database password");
        if (!postgres)
            return true;
        // The cluster is made on the first PostgreSQL case and kept in a static member for the
        // rest of the class.
        if (!s_cluster)
            s_cluster = std::make_unique<PostgresCluster>();
        // Without PostgreSQL installed the case is skipped rather than failed.
        if (!s_cluster->installed()) {
            QTest::qSkip(qPrintable(s_cluster->error()), __FILE__, __LINE__);
            return false;
        }
        // A cluster that is installed but not running fails the case, and so does one that cannot
        // create a database.
        const QString url = s_cluster->isRunning() ? s_cluster->createDatabase() : QString();
        if (url.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("no test database: ") + s_cluster->error()), __FILE__,
                         __LINE__);
            return false;
        }
        m_databaseArguments = {QStringLiteral("--database"), url};
        m_databasePassword = s_cluster->password();
        return true;
    }

    void restartWith(const QStringList& arguments) {
        cleanup();
        // The extra arguments come before the database arguments, and the secret is the same one
        // init passes.
        m_server =
            startServer(arguments + m_databaseArguments, {{QStringLiteral("ZAZ_JWT_SECRET"), kSecret}});
        QVERIFY(m_server);
        m_client = std::make_unique<ServerClient>(m_server->baseUrl());
    }
    void restartBehindProxy() { restartWith({QStringLiteral("--behind-proxy")}); }

    // A login from `device`, through a proxy that saw `forwardedFor`.
    HttpReply login(const QString& email, const QString& password, const QString& device,
                    const QString& forwardedFor) {
        QJsonObject body = loginBody(email, password);
        // Replaces the fixed device id from loginBody, so lockout cases can act as any device.
        body[QStringLiteral("device_id")] = device;
        return m_client->send("POST", QStringLiteral("/auth/login"),
                              QJsonDocument(body).toJson(QJsonDocument::Compact), QString(), 30000,
                              {qMakePair(QByteArray("X-Forwarded-For"), forwardedFor.toUtf8())});
    }

    // Shared by all test functions and both storage rows; nothing here resets it, so it lives
    // until the program ends.
    static inline std::unique_ptr<PostgresCluster> s_cluster;
    QStringList m_databaseArguments;
    QString m_databasePassword;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<ServerClient> m_client;
};

ZAZ_TEST_MAIN(TestServerAccounts)
#include "TestServerAccounts.moc"
