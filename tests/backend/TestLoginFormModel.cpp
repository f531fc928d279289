/*
 * Exercises LoginFormModel against a ScriptedHttpServer, through a real BackendAPIClient and
 * AuthManager that are rebuilt in init and torn down in cleanup. Each form gets a PauseGate in
 * place of its pause before a username check: every requested pause is recorded, and no check is
 * sent until the test calls open, so each test decides exactly when checks fire. Replies are
 * scripted per path before the form acts, and the server's recorded requests show what the form
 * actually sent. The cases cover error wording, address and password rules, username checks with
 * stale results dropped, mode switches, login, signup, and the forgot-password and reset-code
 * steps.
 */
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "backend/LoginFormModel.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;
using zaz::test::StreamPiece;
using Status = LoginFormModel::UsernameStatus;

// Registering ScriptedReply lets data rows carry it through QTest columns and QFETCH.
Q_DECLARE_METATYPE(zaz::test::ScriptedReply)

// Holds every username-check pause until the test opens it.
class PauseGate : public QObject {
    Q_OBJECT
public:
    // Each pause length the form asked for, in order; tests read its size and its last entry.
    QList<std::chrono::milliseconds> requested;
    // One emit resumes every coroutine waiting in waitForGate at that moment, including those of
    // checks the form has since replaced.
    void open() { emit opened(); }
signals:
    void opened();
};

namespace {
// Finishes on the gate's next opened signal; a coroutine that starts waiting after an open has to
// wait for another one.
QCoro::Task<> waitForGate(PauseGate* gate) {
    co_await qCoro(gate, &PauseGate::opened);
}
} // namespace

class TestLoginFormModel : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<BackendAPIClient> m_client;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<PauseGate> m_gate;

    // Builds a form on the shared AuthManager and client, with its pause routed through the gate
    // so that each pause length is logged and the check is held until open.
    std::unique_ptr<LoginFormModel> makeForm() {
        auto form = std::make_unique<LoginFormModel>(m_auth.get(), m_client.get());
        PauseGate* gate = m_gate.get();
        // The lambda keeps a raw gate pointer; forms are local to one test, and m_gate is reset
        // only in cleanup, so the gate outlives every form made here.
        form->setDelay([gate](std::chrono::milliseconds pause) {
            gate->requested.append(pause);
            return waitForGate(gate);
        });
        return form;
    }

    // Collects the query string of each username check the server received, in arrival order, e.g.
    // "username=abcd".
    QStringList checkedNames() const {
        QStringList names;
        for (const auto& request : m_server->requests(QStringLiteral("/auth/check-username")))
            names.append(QString::fromUtf8(request.query));
        return names;
    }

    // A sign-up form whose name has been confirmed free; the next check reply must say so.
    void fillValidSignup(LoginFormModel& form) {
        form.selectMode(true);
        form.setEmail(QStringLiteral("ann@example.com"));
        form.setUsername(QStringLiteral("annie"));
        form.setPassword(QStringLiteral("secret1"));
        form.setConfirmPassword(QStringLiteral("secret1"));
        m_gate->open();
        // QTRY keeps spinning the event loop until the check reply has been processed and the
        // status has changed.
        QTRY_COMPARE(form.usernameStatus(), Status::Available);
    }

    // Opens the step the way a person does: the reset mail is asked for first.
    void openResetStep(LoginFormModel& form) {
        // Scripted here so that every caller reaches the step without its own setup; the password
        // typed first lets a later test see it cleared after a successful reset.
        m_server->script(QStringLiteral("/auth/forgot-password"), ScriptedReply::json(200, "{}"));
        form.setEmail(QStringLiteral("ann@example.com"));
        form.setPassword(QStringLiteral("the forgotten one"));
        form.requestPasswordReset();
        QTRY_VERIFY(form.isResetStep());
    }

    // The reply of rows the form refuses by itself, sending nothing.
    static ScriptedReply neverAsked() { return ScriptedReply::json(500, R"({"detail":"never asked"})"); }

private slots:
    // A fresh server, client and auth manager for each test, so scripted replies and recorded
    // requests never carry over; waiting until isLoading turns false lets any work the manager
    // starts on construction finish first.
    void init() {
        QSettings().clear();
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
        m_auth = std::make_unique<AuthManager>(m_client.get());
        QTRY_VERIFY(!m_auth->isLoading());
        m_gate = std::make_unique<PauseGate>();
    }

    // Teardown goes against dependency order: the auth manager before the client it was given, and
    // the client before the server whose URL it uses.
    void cleanup() {
        m_auth.reset();
        m_client.reset();
        m_server.reset();
        m_gate.reset();
    }

    // Each row maps a raw description to the text the form shows. Matching ignores case, as the
    // all-capitals row shows, and bare status numbers such as "429" or "HTTP 401" are recognised
    // too.
    void friendlyErrorWording_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::newRow("invalid credentials") << "Invalid email or password"
                                             << "Invalid email or password";
        QTest::newRow("provider wording") << "Invalid login credentials"
                                          << "Invalid email or password";
        QTest::newRow("login failed") << "Login failed"
                                      << "Invalid email or password";
        QTest::newRow("status 401") << "HTTP 401"
                                    << "Invalid email or password";
        QTest::newRow("name taken") << "USERNAME ALREADY TAKEN"
                                    << "Username already taken";
        QTest::newRow("status 409") << "Error 409"
                                    << "Username already taken";
        QTest::newRow("exists") << "User already exists"
                                << "An account with this email already exists";
        QTest::newRow("registered") << "Email already registered"
                                    << "An account with this email already exists";
        QTest::newRow("rate limit") << "Rate limit exceeded"
                                    << "Too many attempts. Wait a minute and try again.";
        QTest::newRow("status 429") << "429"
                                    << "Too many attempts. Wait a minute and try again.";
        QTest::newRow("too many") << "Too many failed logins"
                                  << "Too many attempts. Wait a minute and try again.";
        QTest::newRow("network") << "Network is unreachable"
                                 << "No connection. Check your internet.";
        QTest::newRow("refused") << "Connection refused"
                                 << "No connection. Check your internet.";
        QTest::newRow("offline") << "You appear to be offline"
                                 << "No connection. Check your internet.";
        // "Connection timed out" gets the connection message, not the timeout one, so connection
        // wording is tried before timeout wording.
        QTest::newRow("connection before timeout") << "Connection timed out"
                                                   << "No connection. Check your internet.";
        QTest::newRow("timed out") << "The request timed out."
                                   << "Connection timed out. Please try again.";
        QTest::newRow("timeout") << "Gateway Timeout"
                                 << "Connection timed out. Please try again.";
        // This text matches both the credential group and the rate-limit group; the credential
        // group must win.
        QTest::newRow("first group wins") << "Login failed: too many"
                                          << "Invalid email or password";
        QTest::newRow("unchanged") << "Signup failed"
                                   << "Signup failed";
        // Text that matches no group is passed through with its own capitalisation.
        QTest::newRow("own case kept") << "Weird SERVER Thing"
                                       << "Weird SERVER Thing";
    }

    void friendlyErrorWording() {
        QFETCH(QString, description);
        QFETCH(QString, shown);
        QCOMPARE(LoginFormModel::friendlyError(description), shown);
        // The same wording must come out when the description arrives inside an ApiError built
        // from a BackendError.
        QCOMPARE(LoginFormModel::friendlyError(ApiError(BackendError{{}, 0, description})), shown);
    }

    // For transport errors the kind can decide on its own: TimedOut reads as a timeout although
    // "Operation canceled" matches no group, and CannotFindHost reads as no connection.
    void transportFailuresAreWordedByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        using Kind = TransportError::Kind;
        QTest::newRow("timeout in Qt's words") << int(Kind::TimedOut) << "Operation canceled"
                                               << "Connection timed out. Please try again.";
        QTest::newRow("unknown host") << int(Kind::CannotFindHost) << "Host example.invalid not found"
                                      << "No connection. Check your internet.";
        QTest::newRow("table still first") << int(Kind::CannotConnectToHost) << "Connection refused"
                                           << "No connection. Check your internet.";
        // With kind Other, the text alone decides, and its timeout wording is recognised.
        QTest::newRow("timeout wording kept") << int(Kind::Other) << "Socket operation timed out"
                                              << "Connection timed out. Please try again.";
    }

    void transportFailuresAreWordedByKind() {
        QFETCH(int, kind);
        QFETCH(QString, description);
        QFETCH(QString, shown);
        const ApiError error(TransportError{TransportError::Kind(kind), description});
        QCOMPARE(LoginFormModel::friendlyError(error), shown);
    }

    // The accepted shape is one @ with text before it, no spaces, and a dot after the @ with at
    // least one character after that dot.
    void resetAddressFormat_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("shortest") << "a@b.c" << true;
        QTest::newRow("ordinary") << "ann.lee@mail.example.org" << true;
        QTest::newRow("no dot after at") << "ann@example" << false;
        QTest::newRow("space inside") << "ann lee@example.com" << false;
        QTest::newRow("nothing before at") << "@example.com" << false;
        QTest::newRow("two at signs") << "a@b@c.d" << false;
        QTest::newRow("nothing after dot") << "ann@example." << false;
    }

    void resetAddressFormat() {
        QFETCH(QString, email);
        QFETCH(bool, accepted);
        QCOMPARE(LoginFormModel::isPlausibleEmail(email), accepted);
    }

    void quickTypingSendsOneCheckForTheLastName() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":true})"));
        form->selectMode(true);

        // Each setUsername shows Checking at once and asks for a fresh 600 ms pause; when the gate
        // opens, both waits resume, but only the newest name gets sent.
        form->setUsername(QStringLiteral("abc"));
        QCOMPARE(form->usernameStatus(), Status::Checking);
        form->setUsername(QStringLiteral("abcd"));
        QCOMPARE(form->usernameStatus(), Status::Checking);
        QCOMPARE(m_gate->requested.size(), 2);
        QCOMPARE(m_gate->requested.last(), std::chrono::milliseconds(600));

        m_gate->open();
        QTRY_COMPARE(form->usernameStatus(), Status::Available);
        // One request only, for the last name typed; the check for "abc" is dropped.
        QCOMPARE(checkedNames(), QStringList{QStringLiteral("username=abcd")});
    }

    void checkWaitsForThePause() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":true})"));
        form->selectMode(true);
        // Surrounding spaces and the newline are trimmed, as the sent query below shows.
        form->setUsername(QStringLiteral("  annie \n"));
        // With the gate shut, 50 ms gives a request sent too early time to reach the server.
        QTest::qWait(50);
        QCOMPARE(m_server->count(QStringLiteral("/auth/check-username")), 0);
        m_gate->open();
        QTRY_COMPARE(m_server->count(QStringLiteral("/auth/check-username")), 1);
        QCOMPARE(checkedNames(), QStringList{QStringLiteral("username=annie")});
    }

    // Names under three characters never start a check: empty or blank gives Idle, and one or two
    // characters give TooShort. Characters are counted as they are seen, not as UTF-16 units.
    void shortNamesNeverReachTheServer_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Status>("status");
        QTest::newRow("empty") << "" << Status::Idle;
        QTest::newRow("blank") << "   " << Status::Idle;
        QTest::newRow("one") << "a" << Status::TooShort;
        QTest::newRow("two, padded") << "  ab  " << Status::TooShort;
        // Characters as people count them, not the units they take.
        QTest::newRow("two, one an emoji") << QStringLiteral("a🚀") << Status::TooShort;
        // Each "e" with a combining accent counts as one character, so this is two characters
        // stored in four UTF-16 units.
        QTest::newRow("two accented letters") << QStringLiteral("e\u0301e\u0301") << Status::TooShort;
    }

    void shortNamesNeverReachTheServer() {
        QFETCH(QString, name);
        QFETCH(Status, status);
        auto form = makeForm();
        form->selectMode(true);
        // The long name starts a pending check first; switching to the short name must cancel it,
        // which opening the gate later proves.
        form->setUsername(QStringLiteral("abcdef"));
        form->setUsername(name);
        QCOMPARE(form->usernameStatus(), status);
        m_gate->open();
        QTest::qWait(50);
        QCOMPARE(m_server->count(QStringLiteral("/auth/check-username")), 0);
        QCOMPARE(form->usernameStatus(), status);
        // A short or blank name also keeps the whole form invalid.
        QVERIFY(!form->isFormValid());
    }

    // A name that breaks the service's rule is shown the rule, not "taken".
    void checkOutcomeSetsStatus_data() {
        // Each row pairs a check reply with the status and the rule text the form shows after it.
        // An invalid verdict without a detail falls back to the form's own rule text.
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("rule");
        QTest::newRow("free") << ScriptedReply::json(200, R"({"available":true})") << Status::Available << "";
        QTest::newRow("taken") << ScriptedReply::json(200, R"({"available":false,"reason":"taken"})")
                               << Status::Taken << "";
        QTest::newRow("taken, no reason given")
            << ScriptedReply::json(200, R"({"available":false})") << Status::Taken << "";
        QTest::newRow("invalid, with the rule")
            << ScriptedReply::json(
                   200, R"({"available":false,"reason":"invalid","detail":"Only letters, please"})")
            << Status::Invalid << "Only letters, please";
        QTest::newRow("invalid, no rule given")
            << ScriptedReply::json(200, R"({"available":false,"reason":"invalid"})") << Status::Invalid
            << "3–32 letters, digits, _ . or -";
        // A dropped connection gives no verdict, so the status goes back to Idle, not to Taken.
        QTest::newRow("dropped connection") << ScriptedReply::close() << Status::Idle << "";
    }

    void checkOutcomeSetsStatus() {
        QFETCH(ScriptedReply, reply);
        QFETCH(Status, status);
        QFETCH(QString, rule);
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"), reply);
        form->selectMode(true);
        form->setUsername(QStringLiteral("annie"));
        m_gate->open();
        // Qt itself may resend once over a fresh connection when one is dropped.
        QTRY_VERIFY(m_server->count(QStringLiteral("/auth/check-username")) >= 1);
        QTRY_COMPARE(form->usernameStatus(), status);
        QCOMPARE(form->usernameRule(), rule);
        QCOMPARE(form->isFormValid(), false); // the rest of the form is empty
    }

    void lateResultOfAnOlderCheckIsDropped() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::stream({StreamPiece{R"({"available":true})", 300}}));
        form->selectMode(true);
        form->setUsername(QStringLiteral("annie"));
        m_gate->open();
        QTRY_COMPARE(m_server->count(QStringLiteral("/auth/check-username")), 1);
        // Shortening the name now turns the in-flight answer stale; the status switches to
        // TooShort at once.
        form->setUsername(QStringLiteral("an"));
        QCOMPARE(form->usernameStatus(), Status::TooShort);
        QTRY_COMPARE(m_server->piecesSent(), 1);
        // Once the piece has gone out, 100 ms lets the stale answer be processed; the status must
        // stay TooShort, not turn Available.
        QTest::qWait(100);
        QCOMPARE(form->usernameStatus(), Status::TooShort);
    }

    void switchLinkKeepsCredentialsAndClearsTheRest() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":true})"));
        // The signup is filled and submitted with no signup reply scripted, leaving an error
        // behind; then a second check is left pending before the mode toggles.
        fillValidSignup(*form);
        form->submit(); // no signup reply scripted: leaves an error message behind
        QTRY_VERIFY(!form->isLoading());
        QVERIFY(!form->errorMessage().isEmpty());
        form->setUsername(QStringLiteral("annabel")); // a check is pending again

        // The spy starts after the name change, so it counts only the clearing done by toggleMode.
        QSignalSpy usernameSpy(form.get(), &LoginFormModel::usernameChanged);
        form->toggleMode();
        QVERIFY(!form->isSignupMode());
        QCOMPARE(form->email(), QStringLiteral("ann@example.com"));
        QCOMPARE(form->password(), QStringLiteral("secret1"));
        QCOMPARE(form->username(), QString());
        QCOMPARE(form->confirmPassword(), QString());
        QCOMPARE(form->usernameStatus(), Status::Idle);
        QCOMPARE(form->errorMessage(), QString());
        QCOMPARE(form->infoMessage(), QString());
        // Clearing the username emits usernameChanged exactly once.
        QCOMPARE(usernameSpy.size(), 1);

        m_gate->open();
        QTest::qWait(50);
        // Only the first name was ever checked; the check still pending at the toggle sends
        // nothing when the gate opens, and the status stays Idle.
        QCOMPARE(checkedNames(), QStringList{QStringLiteral("username=annie")});
        QCOMPARE(form->usernameStatus(), Status::Idle);
    }

    void tabKeepsInfoMessageButClearsError() {
        // selectMode switches tabs: it clears the error and the signup-only fields but keeps the
        // info message, while toggleMode also clears the info message, as the last check shows.
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/forgot-password"), ScriptedReply::json(200, "{}"));
        form->setEmail(QStringLiteral("ann@example.com"));
        form->requestPasswordReset();
        QTRY_COMPARE(form->infoMessage(), QStringLiteral("Reset code sent — check your email"));

        form->selectMode(true);
        // Submitting an empty signup leaves the error that the tab switch must then clear.
        form->submit();
        QCOMPARE(form->errorMessage(), QStringLiteral("Please fill in all fields"));
        form->setUsername(QStringLiteral("annie"));
        form->setConfirmPassword(QStringLiteral("x"));

        form->selectMode(false);
        QVERIFY(!form->isSignupMode());
        QCOMPARE(form->errorMessage(), QString());
        QCOMPARE(form->infoMessage(), QStringLiteral("Reset code sent — check your email"));
        QCOMPARE(form->username(), QString());
        QCOMPARE(form->confirmPassword(), QString());
        QCOMPARE(form->usernameStatus(), Status::Idle);
        QCOMPARE(form->email(), QStringLiteral("ann@example.com"));

        form->toggleMode();
        QCOMPARE(form->infoMessage(), QString());
    }

    // Length counts characters as people see them, with six as the minimum: "ab" plus three emoji
    // is five characters in eight units, and six accented e's are six characters in twelve units.
    void passwordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("longEnough");
        QTest::addColumn<bool>("match");
        QTest::newRow("empty") << ""
                               << "" << false << false;
        QTest::newRow("five") << "abcde"
                              << "abcde" << false << true;
        QTest::newRow("six") << "abcdef"
                             << "abcdef" << true << true;
        QTest::newRow("differ") << "abcdef"
                                << "abcdeg" << true << false;
        QTest::newRow("five emoji are five characters")
            << "ab\U0001F600\U0001F600\U0001F600"
            << "ab\U0001F600\U0001F600\U0001F600" << false << true;
        QTest::newRow("accented letters count once")
            << "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
            << "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301" << true << true;
        // Passwords are not trimmed, so the trailing space makes the two differ.
        QTest::newRow("trailing space matters") << "secret1 "
                                                << "secret1" << true << false;
    }

    void passwordRules() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, longEnough);
        QFETCH(bool, match);
        auto form = makeForm();
        form->selectMode(true);
        form->setPassword(password);
        form->setConfirmPassword(confirmation);
        QCOMPARE(form->passwordLongEnough(), longEnough);
        QCOMPARE(form->passwordsMatch(), match);
    }

    // Login needs only a non-blank e-mail and a non-empty password; the address format is not
    // checked here, so "ann" is accepted.
    void loginFormValidity_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("valid");
        QTest::newRow("both") << "ann@example.com"
                              << "x" << true;
        QTest::newRow("blank email") << " \n\t"
                                     << "x" << false;
        QTest::newRow("no password") << "ann@example.com"
                                     << "" << false;
        QTest::newRow("not an address still valid") << "ann"
                                                    << "x" << true;
    }

    void loginFormValidity() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, valid);
        auto form = makeForm();
        form->setEmail(email);
        form->setPassword(password);
        QCOMPARE(form->isFormValid(), valid);
        // With nothing loading, canSubmit agrees with isFormValid.
        QCOMPARE(form->canSubmit(), valid);
    }

    void signupNeedsAnAvailableName() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":true})"));
        // Two replies scripted for one path are used in order: the first confirms the first name
        // and the second turns down the next one.
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":false})"));
        fillValidSignup(*form);
        QVERIFY(form->isFormValid());

        // Changing the name drops validity at once, before any reply comes.
        form->setUsername(QStringLiteral("bob"));
        QCOMPARE(form->usernameStatus(), Status::Checking);
        QVERIFY(!form->isFormValid());
        m_gate->open();
        QTRY_COMPARE(form->usernameStatus(), Status::Taken);
        // Taken keeps the form invalid, just as Checking did.
        QVERIFY(!form->isFormValid());
    }

    // Each row breaks one rule that submit checks locally, and blank-only fields count as empty;
    // the message names the first rule broken, and nothing is sent.
    void submitValidation_data() {
        QTest::addColumn<bool>("signup");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::newRow("spaces as email") << false << "   "
                                         << ""
                                         << "secret1"
                                         << ""
                                         << "Please fill in all fields";
        QTest::newRow("blank password") << false << "a@b.c"
                                        << ""
                                        << "  "
                                        << ""
                                        << "Please fill in all fields";
        QTest::newRow("no name") << true << "a@b.c"
                                 << " "
                                 << "secret1"
                                 << "secret1"
                                 << "Please choose a username";
        QTest::newRow("mismatch") << true << "a@b.c"
                                  << "annie"
                                  << "secret1"
                                  << "secret2"
                                  << "Passwords don't match";
        QTest::newRow("short") << true << "a@b.c"
                               << "annie"
                               << "abc"
                               << "abc"
                               << "Password must be at least 6 characters";
    }

    void submitValidation() {
        QFETCH(bool, signup);
        QFETCH(QString, email);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        auto form = makeForm();
        form->selectMode(signup);
        form->setEmail(email);
        form->setUsername(username);
        form->setPassword(password);
        form->setConfirmPassword(confirmation);
        form->submit();
        QCOMPARE(form->errorMessage(), message);
        // A refused submit never enters the loading state.
        QVERIFY(!form->isLoading());
        // 20 ms gives a request sent by mistake time to reach the server.
        QTest::qWait(20);
        QCOMPARE(m_server->count(QStringLiteral("/auth/login")), 0);
        QCOMPARE(m_server->count(QStringLiteral("/auth/signup")), 0);
    }

    void failedLoginShowsFriendlyMessage_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad credentials")
            << ScriptedReply::json(401, R"({"detail":"Invalid email or password"})")
            << "Invalid email or password";
        // A 500 whose body is not JSON still shows the credential message.
        QTest::newRow("no detail") << ScriptedReply::json(500, "oops") << "Invalid email or password";
        QTest::newRow("rate limited") << ScriptedReply::json(429, R"({"detail":"Too many login attempts"})")
                                      << "Too many attempts. Wait a minute and try again.";
    }

    void failedLoginShowsFriendlyMessage() {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, message);
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/login"), reply);
        // The e-mail is trimmed before it is sent, but the password is sent exactly as typed,
        // spaces included, as the body checks below show.
        form->setEmail(QStringLiteral("  ann@example.com "));
        form->setPassword(QStringLiteral(" pw with spaces "));
        form->submit();
        // submit sets loading synchronously, and while loading a second submit is blocked.
        QVERIFY(form->isLoading());
        QVERIFY(!form->canSubmit());
        QTRY_VERIFY(!form->isLoading());
        QCOMPARE(form->errorMessage(), message);
        // A failed login leaves the auth manager signed out.
        QVERIFY(!m_auth->isAuthenticated());

        const auto requests = m_server->requests(QStringLiteral("/auth/login"));
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().body.contains(R"("email":"ann@example.com")"));
        QVERIFY(requests.first().body.contains(R"("password":" pw with spaces ")"));
    }

    void signupSucceedsThroughTheAuthManager() {
        auto form = makeForm();
        // The signup reply carries tokens and a profile; success is observed through the
        // AuthManager, not through the form.
        m_server->script(QStringLiteral("/auth/signup"),
                         ScriptedReply::json(200, R"({"access_token":"a1","refresh_token":"r1",)"
                                                  R"("email":"ann@example.com","username":"annie"})"));
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":true})"));
        fillValidSignup(*form);
        form->submit();
        QTRY_VERIFY(m_auth->isAuthenticated());
        QTRY_VERIFY(!form->isLoading());
        QCOMPARE(form->errorMessage(), QString());
        // The username comes from the signup reply, held by the auth manager.
        QCOMPARE(m_auth->username(), QStringLiteral("annie"));
        const auto requests = m_server->requests(QStringLiteral("/auth/signup"));
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().body.contains(R"("username":"annie")"));
    }

    void forgotPasswordValidation_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        // A blank e-mail gets a request to enter one; a present but malformed one gets the format
        // message, as isPlausibleEmail judges it.
        QTest::newRow("empty") << " \n"
                               << "Enter your email above first";
        QTest::newRow("no dot") << "ann@example"
                                << "Enter a valid email address";
        QTest::newRow("space") << "ann lee@example.com"
                               << "Enter a valid email address";
    }

    void forgotPasswordValidation() {
        QFETCH(QString, email);
        QFETCH(QString, message);
        auto form = makeForm();
        form->setEmail(email);
        form->requestPasswordReset();
        QCOMPARE(form->errorMessage(), message);
        // A refused request never enters the sending state.
        QVERIFY(!form->isSendingReset());
        QTest::qWait(20);
        QCOMPARE(m_server->count(QStringLiteral("/auth/forgot-password")), 0);
    }

    // Every reply, even an error or a dropped connection, must end in the same confirmation, so
    // what the form shows never depends on the server's answer.
    void forgotPasswordAlwaysConfirms_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("sent") << ScriptedReply::json(200, R"({"message":"ok"})");
        QTest::newRow("server error") << ScriptedReply::json(500, "{}");
        QTest::newRow("dropped") << ScriptedReply::close();
    }

    void forgotPasswordAlwaysConfirms() {
        QFETCH(ScriptedReply, reply);
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/forgot-password"), reply);
        form->setEmail(QStringLiteral("  ann@example.com "));
        form->submit(); // no password: leaves an error in place that the reset clears
        QCOMPARE(form->errorMessage(), QStringLiteral("Please fill in all fields"));

        form->requestPasswordReset();
        // Sending starts synchronously and clears the earlier error at once.
        QVERIFY(form->isSendingReset());
        QCOMPARE(form->errorMessage(), QString());
        QTRY_VERIFY(!form->isSendingReset());
        QCOMPARE(form->infoMessage(), QStringLiteral("Reset code sent — check your email"));
        const auto requests = m_server->requests(QStringLiteral("/auth/forgot-password"));
        // A dropped connection may be resent over a new one, so only the first request is checked,
        // for the trimmed address.
        QVERIFY(!requests.isEmpty());
        QVERIFY(requests.first().body.contains(R"("email":"ann@example.com")"));
    }

    // --- the reset step: the code from the mail and a new password ----------------------------

    void resetStepFollowsTheMail() {
        auto form = makeForm();
        QVERIFY(!form->isResetStep());
        openResetStep(*form);
        QCOMPARE(form->infoMessage(), QStringLiteral("Reset code sent — check your email"));
        QVERIFY(!form->canSubmitReset());
        // The code is trimmed before sending, as the JSON body below shows.
        form->setResetCode(QStringLiteral("  the-code-from-the-mail "));
        form->setNewPassword(QStringLiteral("brand new"));
        // Without the confirmation the step cannot be submitted, even with a code and a long
        // enough password.
        QVERIFY(!form->canSubmitReset());
        form->setConfirmNewPassword(QStringLiteral("brand new"));
        QVERIFY(form->newPasswordLongEnough());
        QVERIFY(form->newPasswordsMatch());
        QVERIFY(form->canSubmitReset());

        m_server->script(QStringLiteral("/auth/reset-password"),
                         ScriptedReply::json(200, R"({"message":"ok"})"));
        form->submitPasswordReset();
        // The resetting state is set synchronously and blocks a second submit until the reply
        // arrives.
        QVERIFY(form->isResettingPassword());
        QVERIFY(!form->canSubmitReset());
        QTRY_VERIFY(!form->isResettingPassword());
        const auto sent = m_server->requests(QStringLiteral("/auth/reset-password"));
        QCOMPARE(sent.size(), 1);
        // The body must hold exactly these two keys, with the trimmed code.
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).object(),
                 (QJsonObject{{"token", "the-code-from-the-mail"}, {"new_password", "brand new"}}));
        // Back on Log In, with the e-mail kept and the old password gone.
        QVERIFY(!form->isResetStep());
        QVERIFY(!form->isSignupMode());
        QCOMPARE(form->infoMessage(), QStringLiteral("Password changed. Log in with your new password."));
        QCOMPARE(form->errorMessage(), QString());
        QCOMPARE(form->email(), QStringLiteral("ann@example.com"));
        // The old password typed in openResetStep is cleared after a successful reset.
        QCOMPARE(form->password(), QString());
        QCOMPARE(form->resetCode(), QString());
        QCOMPARE(form->newPassword(), QString());
    }

    void resetStepRefusals_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("error");
        // Rows that the form refuses on its own reuse this reply; later, its body tells the test
        // that no request should have reached the server.
        const ScriptedReply none = neverAsked();
        QTest::newRow("no code") << "  "
                                 << "brand new"
                                 << "brand new" << none << "Enter the reset code from the mail";
        QTest::newRow("10 KB pasted as the code")
            << QString(10 * 1024, QLatin1Char('a')) << "brand new"
            << "brand new" << none << "That is not a reset code. Copy only the code from the mail.";
        // An oversized paste and a multi-line paste are both refused with the same message, before
        // any request is sent.
        QTest::newRow("the whole mail pasted")
            << "Hello ann,\n\nabc123"
            << "brand new"
            << "brand new" << none << "That is not a reset code. Copy only the code from the mail.";
        QTest::newRow("passwords differ") << "abc123"
                                          << "brand new"
                                          << "brand old" << none << "Passwords don't match";
        QTest::newRow("password too short") << "abc123"
                                            << "short"
                                            << "short" << none << "Password must be at least 6 characters";
        QTest::newRow("wrong or expired code")
            << "abc123"
            << "brand new"
            << "brand new" << ScriptedReply::json(400, R"({"detail":"Invalid or expired reset token"})")
            << "That code is wrong or has expired. Check the mail, or ask for a new one.";
        // A detail the form has no wording for is shown just as the service wrote it.
        QTest::newRow("the service's own rule")
            << "abc123"
            << "brand new"
            << "brand new" << ScriptedReply::json(422, R"({"detail":"Password must be at most 1024 bytes"})")
            << "Password must be at most 1024 bytes";
        QTest::newRow("too many attempts")
            << "abc123"
            << "brand new"
            << "brand new" << ScriptedReply::json(429, R"x({"detail":"Too many attempts (rate limit)"})x")
            << "Too many attempts. Wait a minute and try again.";
        QTest::newRow("no connection")
            << "abc123"
            << "brand new"
            << "brand new" << ScriptedReply::close() << "No connection. Check your internet.";
    }
    void resetStepRefusals() {
        QFETCH(QString, code);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, error);
        auto form = makeForm();
        openResetStep(*form);
        m_server->script(QStringLiteral("/auth/reset-password"), reply);
        form->setResetCode(code);
        form->setNewPassword(newPassword);
        form->setConfirmNewPassword(confirmation);
        form->submitPasswordReset();
        // Locally refused rows set the error at once, while rows sent to the server set it only
        // after the reply, so both waits use QTRY.
        QTRY_VERIFY(!form->isResettingPassword());
        QTRY_COMPARE(form->errorMessage(), error);
        // Everything typed stays, so a mistake can be corrected.
        QVERIFY(form->isResetStep());
        QCOMPARE(form->resetCode(), code);
        QCOMPARE(form->newPassword(), newPassword);
        QCOMPARE(form->confirmNewPassword(), confirmation);
        // Only rows built from neverAsked share its body, so any other body marks a row whose
        // request must reach the server.
        const bool sent = reply.body != neverAsked().body;
        QCOMPARE(m_server->count(QStringLiteral("/auth/reset-password")) > 0, sent);
    }

    void backToLogInLeavesTheStepEmpty() {
        auto form = makeForm();
        openResetStep(*form);
        form->setResetCode(QStringLiteral("abc123"));
        form->setNewPassword(QStringLiteral("brand new"));
        // Leaving the step clears the info message but keeps the e-mail.
        form->leaveResetStep();
        QVERIFY(!form->isResetStep());
        QCOMPARE(form->infoMessage(), QString());
        QCOMPARE(form->email(), QStringLiteral("ann@example.com"));
        // Reopening the step shows that leaving it emptied the code and the new password, not just
        // hid them.
        openResetStep(*form);
        QCOMPARE(form->resetCode(), QString());
        QCOMPARE(form->newPassword(), QString());
    }

    // wakeBackend sends one GET to /health and shows nothing about the result; even a 503 leaves
    // no error.
    void wakeBackendPingsHealthOnce() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/health"), ScriptedReply::json(503, "{}"));
        form->wakeBackend();
        QTRY_COMPARE(m_server->count(QStringLiteral("/health")), 1);
        QCOMPARE(m_server->requests(QStringLiteral("/health")).first().method, QByteArray("GET"));
        QCOMPARE(form->errorMessage(), QString());
    }

    void formGoneBeforeCheckEndsIsHarmless() {
        auto form = makeForm();
        m_server->script(QStringLiteral("/auth/check-username"),
                         ScriptedReply::json(200, R"({"available":true})"));
        form->selectMode(true);
        form->setUsername(QStringLiteral("annie"));
        // Destroying the form while its check waits at the shut gate: opening the gate afterwards
        // resumes the waiting coroutine, yet no request may go out.
        form.reset();
        m_gate->open();
        QTest::qWait(50);
        QCOMPARE(m_server->count(QStringLiteral("/auth/check-username")), 0);
    }
};

ZAZ_TEST_MAIN(TestLoginFormModel)
#include "TestLoginFormModel.moc"
