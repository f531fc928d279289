// The real program as a screen reader or an automation tool meets it: on a private X display,
// with its controls on a private accessibility bus (at-spi2), against the real zazizeru-server.
// Every showing control of each page has a name, and a user signs in, starts, changes mode and
// stops through accessibility actions and the keyboard alone.

#include "tests/support/DesktopProgram.h"
#include "tests/support/TestMain.h"

#include <QSettings>
#include <QTest>
#include <QUrl>

using zaz::test::AccessibleNode;
using zaz::test::DesktopProgram;

namespace {

constexpr int kUiTimeoutMs = 30000;

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    DesktopProgram m_desk{QStringLiteral(ZAZ_PROGRAM_BINARY), QStringLiteral(ZAZ_SERVER_BINARY),
                          QUrl(QStringLiteral(ZAZ_BACKEND_URL))};
    AccessibleNode m_root;

    zaz::test::AccessibilityBus& bus() { return m_desk.accessibility(); }

    // Every showing control a person can act on. Scroll bars are left out: the content they move
    // is read and moved through on its own, and Qt 6.4 names no scroll bar of a text area.
    QList<AccessibleNode> controls() {
        QList<AccessibleNode> found;
        for (const AccessibleNode& node : bus().descendants(m_root)) {
            if (node.showing() && node.interactive() && node.role != QLatin1String("scroll bar"))
                found.append(node);
        }
        return found;
    }

    static QString listed(const QList<AccessibleNode>& nodes) {
        QStringList lines;
        for (const AccessibleNode& node : nodes)
            lines.append(node.describe());
        return lines.join(QLatin1Char('\n'));
    }

    // The one showing object of that role and name, once it is there.
    std::optional<AccessibleNode> waitFor(const QString& role, const QString& name,
                                          int timeoutMs = kUiTimeoutMs) {
        std::optional<AccessibleNode> node;
        (void)QTest::qWaitFor(
            [&] {
                const QList<AccessibleNode> found = bus().find(m_root, role, name);
                node = found.size() == 1 ? std::optional(found.first()) : std::nullopt;
                return node.has_value();
            },
            timeoutMs);
        return node;
    }

    bool gone(const QString& role, const QString& name) {
        return QTest::qWaitFor([&] { return bus().find(m_root, role, name).isEmpty(); }, kUiTimeoutMs);
    }

    // Presses a control through its accessible action, as assistive technology does.
    bool press(const QString& role, const QString& name, const QString& action = QStringLiteral("Press")) {
        const std::optional<AccessibleNode> node = waitFor(role, name);
        return node && bus().doAction(*node, action);
    }

    // The controls of the page showing now all have names, and those expected are among them.
    void checkNamed(const QStringList& expected) {
        const QList<AccessibleNode> all = controls();
        QVERIFY2(!all.isEmpty(), "no controls on the accessibility bus");
        QList<AccessibleNode> unnamed;
        QStringList names;
        for (const AccessibleNode& node : all) {
            if (node.label().trimmed().isEmpty())
                unnamed.append(node);
            names.append(node.label());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("unnamed:\n") + listed(unnamed)));
        for (const QString& name : expected)
            QVERIFY2(names.contains(name),
                     qPrintable(name + QStringLiteral(" is not among:\n") + listed(all)));
    }

    // The name of the control that has the keyboard focus; empty when none has.
    QString focusedName() {
        const std::optional<AccessibleNode> node =
            bus().first(m_root, [](const AccessibleNode& candidate) { return candidate.focused(); });
        return node ? node->label() : QString();
    }

    // Presses a key and waits until the focus has moved away from where it was.
    QString focusAfter(const QString& key) {
        const QString before = focusedName();
        if (!m_desk.pressKey(key))
            return {};
        QString now;
        (void)QTest::qWaitFor([&] { return (now = focusedName()) != before && !now.isEmpty(); },
                              kUiTimeoutMs);
        return now;
    }

private slots:
    void initTestCase() {
        if (const QString reason = m_desk.unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_desk.startSignedOut();
        QString problem = m_desk.prepare();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // A first session: the AUTO introduction shows before it starts.
        QSettings().setValue(QStringLiteral("neverShowAutoIntro"), false);
        problem = m_desk.enableAccessibility();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(m_desk.launch(kUiTimeoutMs), qPrintable(m_desk.error()));
        const std::optional<AccessibleNode> root = m_desk.accessibleRoot();
        QVERIFY2(root,
                 qPrintable(bus().error() + QLatin1Char('\n') + QString::fromUtf8(m_desk.programLog())));
        m_root = *root;
    }

    void cleanupTestCase() {
        m_desk.quit();
        m_desk.writeLogs(QStringLiteral(ZAZ_E2E_ARTIFACTS "/accessibility"));
    }

    void loginFormControlsAreNamed() {
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Forgot password?")),
                 qPrintable(listed(bus().descendants(m_root))));
        checkNamed({QStringLiteral("Minimize"), QStringLiteral("Quit ZazizeRU"), QStringLiteral("Email"),
                    QStringLiteral("Password"), QStringLiteral("Show password"), QStringLiteral("Log In"),
                    QStringLiteral("Sign Up"), QStringLiteral("Forgot password?")});
        // The sign-up form's extra fields, once its tab is pressed.
        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Sign Up")));
        QVERIFY(waitFor(QStringLiteral("text"), QStringLiteral("Confirm Password")));
        checkNamed({QStringLiteral("Username (unique, permanent)"), QStringLiteral("Create Account")});
        const std::optional<AccessibleNode> loginTab = bus().first(m_root, [](const AccessibleNode& node) {
            return node.label() == QLatin1String("Log In") && node.description == QLatin1String("Tab");
        });
        QVERIFY(loginTab && !loginTab->checked());
        QVERIFY(bus().doAction(*loginTab, QStringLiteral("Press")));
        QVERIFY(gone(QStringLiteral("text"), QStringLiteral("Confirm Password")));
    }

    // Tab visits every control of the login form once, in reading order, and Space presses the
    // one it is on.
    void keyboardWalksTheLoginForm() {
        const std::optional<AccessibleNode> email = waitFor(QStringLiteral("text"), QStringLiteral("Email"));
        QVERIFY(email);
        QVERIFY(bus().doAction(*email, QStringLiteral("SetFocus")));
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("Email"), kUiTimeoutMs);

        // Around the whole form and back: each enabled control once.
        QStringList visited{QStringLiteral("Email")};
        QList<QRect> places{bus().extents(*email)};
        for (int step = 0; step < 20; ++step) {
            const QString name = focusAfter(QStringLiteral("Tab"));
            QVERIFY2(!name.isEmpty(), qPrintable(visited.join(QStringLiteral(" → "))));
            if (name == visited.first())
                break;
            QVERIFY2(!visited.contains(name), qPrintable(visited.join(QStringLiteral(" → ")) + " → " + name));
            visited.append(name);
            places.append(bus().extents(
                bus().first(m_root, [](const AccessibleNode& node) { return node.focused(); }).value()));
        }
        QStringList enabled;
        for (const AccessibleNode& node : controls()) {
            if (node.enabled() && node.focusable())
                enabled.append(node.label());
        }
        QCOMPARE(QSet<QString>(visited.cbegin(), visited.cend()),
                 QSet<QString>(enabled.cbegin(), enabled.cend()));
        // Reading order: from the Email field to the bottom, then round to the header.
        const qsizetype header = visited.indexOf(QStringLiteral("Minimize"));
        QVERIFY(header > 0);
        for (qsizetype i = 1; i < places.size(); ++i) {
            if (i == header)
                continue;
            const QRect before = places.at(i - 1);
            const QRect now = places.at(i);
            const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
            QVERIFY2(sameRow ? now.left() > before.left() : now.top() >= before.bottom(),
                     qPrintable(visited.join(QStringLiteral(" → "))));
        }

        // Shift+Tab goes back; Space on the Sign Up tab opens the sign-up form.
        QCOMPARE(focusedName(), QStringLiteral("Email"));
        QCOMPARE(focusAfter(QStringLiteral("shift+Tab")), visited.last());
        for (int step = 0; step < visited.size() && focusedName() != QLatin1String("Sign Up"); ++step)
            (void)focusAfter(QStringLiteral("Tab"));
        QCOMPARE(focusedName(), QStringLiteral("Sign Up"));
        QVERIFY(m_desk.pressKey(QStringLiteral("space")));
        QVERIFY(waitFor(QStringLiteral("text"), QStringLiteral("Confirm Password")));
        QVERIFY(m_desk.pressKey(QStringLiteral("shift+Tab")));
        QVERIFY(m_desk.pressKey(QStringLiteral("space")));
        QVERIFY(gone(QStringLiteral("text"), QStringLiteral("Confirm Password")));
    }

    // Typed into the named fields; Return in the password field submits, as it always has.
    void signsInThroughTheForm() {
        for (const auto& [role, name, text] :
             {std::tuple{QStringLiteral("text"), QStringLiteral("Email"), m_desk.accountEmail()},
              std::tuple{QStringLiteral("text"), QStringLiteral("Password"),
                         DesktopProgram::accountPassword()}}) {
            const std::optional<AccessibleNode> field = waitFor(role, name);
            QVERIFY(field);
            QVERIFY(bus().doAction(*field, QStringLiteral("SetFocus")));
            QTRY_COMPARE_WITH_TIMEOUT(focusedName(), name, kUiTimeoutMs);
            QVERIFY(m_desk.type(text));
            QTRY_COMPARE_WITH_TIMEOUT(bus().text(*field).size(), text.size(), kUiTimeoutMs);
        }
        QVERIFY(m_desk.pressKey(QStringLiteral("Return")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Start Copilot")),
                 m_desk.programLog().constData());
    }

    void mainViewPagesAreNamed() {
        QVERIFY(waitFor(QStringLiteral("label"), QStringLiteral("Copilot Ready")));
        checkNamed({QStringLiteral("History"), QStringLiteral("Settings"), QStringLiteral("Minimize to logo"),
                    QStringLiteral("Close ZazizeRU"), QStringLiteral("Add Context (Optional)"),
                    QStringLiteral("Start Copilot")});

        // The Add Context panel opens with Space on its header and closes with Escape.
        const std::optional<AccessibleNode> header =
            waitFor(QStringLiteral("push button"), QStringLiteral("Add Context (Optional)"));
        QVERIFY(header);
        QVERIFY(bus().doAction(*header, QStringLiteral("SetFocus")));
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("Add Context (Optional)"), kUiTimeoutMs);
        QVERIFY(m_desk.pressKey(QStringLiteral("space")));
        QVERIFY(waitFor(QStringLiteral("push button"), QStringLiteral("Save Context")));
        checkNamed({QStringLiteral("Paste any context: JD, resume, intro, tech stack, etc.")});
        QVERIFY(m_desk.pressKey(QStringLiteral("Escape")));
        QVERIFY(gone(QStringLiteral("push button"), QStringLiteral("Save Context")));

        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("History")));
        QVERIFY(waitFor(QStringLiteral("push button"), QStringLiteral("Back to main")));
        checkNamed({QStringLiteral("Search sessions...")});
        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Back to main")));

        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Settings")));
        QVERIFY(waitFor(QStringLiteral("push button"), QStringLiteral("Back")));
        checkNamed({QStringLiteral("Your Name"), QStringLiteral("Log Out")});
        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Back")));
        QVERIFY(waitFor(QStringLiteral("push button"), QStringLiteral("Start Copilot")));
    }

    // Start (through the introduction, a dialog), HOLD, back to AUTO and Stop, by their
    // accessible press actions alone.
    void startChangeModeAndStop() {
        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Start Copilot")));
        QVERIFY2(waitFor(QStringLiteral("dialog"), QStringLiteral("AUTO MODE")),
                 qPrintable(listed(controls())));
        checkNamed(
            {QStringLiteral("Don't show again"), QStringLiteral("Cancel"), QStringLiteral("Start Session")});
        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Start Session")));
        QVERIFY(gone(QStringLiteral("dialog"), QStringLiteral("AUTO MODE")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Stop Copilot")),
                 m_desk.programLog().constData());
        QTRY_VERIFY_WITH_TIMEOUT(m_desk.recordingStreams() > 0, kUiTimeoutMs);
        checkNamed({QStringLiteral("AUTO"), QStringLiteral("HOLD"), QStringLiteral("CODING"),
                    QStringLiteral("Send Now")});
        // The status line is read out.
        QVERIFY(bus().first(m_root, [](const AccessibleNode& node) {
            return node.role == QLatin1String("label") && node.name.startsWith(QLatin1String("AUTO"));
        }));

        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("HOLD")));
        const std::optional<AccessibleNode> resume =
            waitFor(QStringLiteral("push button"), QStringLiteral("RESUME"));
        QVERIFY2(resume, qPrintable(listed(controls())));
        QVERIFY(resume->checked());
        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("AUTO")));
        const std::optional<AccessibleNode> hold =
            waitFor(QStringLiteral("push button"), QStringLiteral("HOLD"));
        QVERIFY(hold);
        QVERIFY(!hold->checked());
        const std::optional<AccessibleNode> autoMode =
            waitFor(QStringLiteral("push button"), QStringLiteral("AUTO"));
        QVERIFY(autoMode && autoMode->checked());

        QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Stop Copilot")));
        QVERIFY(waitFor(QStringLiteral("push button"), QStringLiteral("Start Copilot")));
        QTRY_COMPARE_WITH_TIMEOUT(m_desk.recordingStreams(), 0, kUiTimeoutMs);
        QVERIFY(m_desk.isRunning());
    }
};

ZAZ_TEST_MAIN(TestAccessibility)
#include "TestAccessibility.moc"
