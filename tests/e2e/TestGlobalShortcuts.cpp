// The global shortcuts of the real desktop program, pressed with xdotool on a private X display
// while another program's window has the keyboard, as the video call has it during an interview.
// The program is signed in to the real zazizeru-server; speech goes to the tests' fake model.

#include "tests/support/DesktopProgram.h"
#include "tests/support/TestMain.h"
#include "tests/support/X11Client.h"

#include <QTest>
#include <QUrl>
#include <memory>

using zaz::test::DesktopProgram;
using zaz::test::InterviewModel;
using zaz::test::X11Client;

namespace {

constexpr int kTimeoutMs = 30000;
const QString kQuestion = QStringLiteral("How would you scale the writes of a busy service?");

} // namespace

class TestGlobalShortcuts : public QObject {
    Q_OBJECT

    DesktopProgram m_desk{QStringLiteral(ZAZ_PROGRAM_BINARY), QStringLiteral(ZAZ_SERVER_BINARY),
                          QUrl(QStringLiteral(ZAZ_BACKEND_URL))};
    std::unique_ptr<X11Client> m_call;

    QByteArray programLog() { return m_desk.programLog(); }
    int logCount(const char* line) { return m_desk.logCount(line); }

    bool press(const QString& keys) {
        return zaz::test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).has_value();
    }

    // The panels shown now, by size: 450×650 the main panel, 32×32 the logo.
    QList<QSize> shownPanels() {
        QList<QSize> sizes;
        const auto windows = zaz::test::runTool(QStringLiteral("xdotool"),
                                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^ZazizeRU$")});
        for (const QString& window :
             windows.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto geometry =
                zaz::test::runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            QSize size;
            for (const QString& line : geometry.value_or(QString()).split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("WIDTH=")))
                    size.setWidth(line.mid(6).toInt());
                if (line.startsWith(QLatin1String("HEIGHT=")))
                    size.setHeight(line.mid(7).toInt());
            }
            sizes.append(size);
        }
        return sizes;
    }

private slots:
    void initTestCase() {
        // The program has no options: its backend address is the one it was built with.
        if (const QString reason = m_desk.unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        const QString problem = m_desk.prepare(true);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_desk.model().setTranscription(kQuestion);
        QVERIFY2(m_desk.launch(kTimeoutMs), qPrintable(m_desk.error()));
        QVERIFY2(m_desk.waitUntilSignedIn(kTimeoutMs), programLog().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("⌨️ Global shortcuts: 5 of 5 working") == 1,
                                  programLog().constData(), kTimeoutMs);

        m_call = std::make_unique<X11Client>(m_desk.display().toLocal8Bit());
        QVERIFY(m_call->showFocusedWindow());
    }

    void cleanupTestCase() {
        m_desk.quit();
        m_desk.writeLogs(QStringLiteral(ZAZ_E2E_ARTIFACTS "/global-shortcuts"));
    }

    // Hidden to the logo and back, as the Minimize button and the logo do; the call keeps the
    // keyboard, and the panel shows itself without asking a window manager for it.
    void showAndHideThePanel() {
        QCOMPARE(shownPanels(), QList<QSize>{QSize(450, 650)});
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+z")));
        QTRY_COMPARE_WITH_TIMEOUT(shownPanels(), QList<QSize>{QSize(32, 32)}, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(logCount("🔽 Minimizing to logo"), 1, kTimeoutMs);
        QVERIFY(m_call->hasFocus());

        QVERIFY(press(QStringLiteral("ctrl+alt+shift+z")));
        QTRY_COMPARE_WITH_TIMEOUT(shownPanels(), QList<QSize>{QSize(450, 650)}, kTimeoutMs);
        QVERIFY(m_call->hasFocus());
        QCOMPARE(m_call->cardinal(m_desk.panelWindow(), "_NET_WM_USER_TIME"), std::optional<quint32>(0));
        QTRY_COMPARE_WITH_TIMEOUT(logCount("⌨️ Global shortcut: Show or hide the panel"), 2, kTimeoutMs);
    }

    // Stop ends the streaming answer; Send Now sends the question again.
    void stopThenSendNow() {
        QVERIFY(m_desk.clickWhenStill(DesktopProgram::kStartButton));
        QTRY_VERIFY2_WITH_TIMEOUT(m_desk.recordingStreams() > 0, programLog().constData(), kTimeoutMs);
        QVERIFY(m_call->showFocusedWindow()); // the click gave the panel the keyboard
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+x")));
        QTRY_VERIFY_WITH_TIMEOUT(
            logCount("⏭️ Shortcut Stop the answer does nothing now: no answer is streaming") == 1,
            kTimeoutMs);

        m_desk.script().queueAnswer(InterviewModel::stalled(QStringLiteral("Shard by")));
        const QString speech = m_desk.speak(QStringLiteral("how would you scale the writes"));
        QVERIFY(!speech.isEmpty());
        QVERIFY(m_desk.play(speech));
        QTRY_VERIFY2_WITH_TIMEOUT(m_desk.script().answerRequests().size() == 1 &&
                                      m_desk.model().openStreams() == 1,
                                  programLog().constData(), kTimeoutMs);

        QVERIFY(press(QStringLiteral("ctrl+alt+shift+x")));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("🗑 Delete clicked - removing streaming Q&A") == 1,
                                  programLog().constData(), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_desk.model().openStreams(), 0, kTimeoutMs);

        m_desk.script().queueAnswer(QStringLiteral("Partition the data by key."));
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+Return")));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("✅ MANUAL SEND: Sent transcription to AI") == 1,
                                  programLog().constData(), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_desk.latestSession().value(QLatin1String("questionCount")).toInt(), 1,
                                  kTimeoutMs);
        const QJsonObject pair =
            m_desk.latestSession().value(QLatin1String("conversationHistory")).toArray().first().toObject();
        QCOMPARE(pair.value(QLatin1String("question")).toString(), kQuestion);
        QCOMPARE(pair.value(QLatin1String("answer")).toString(),
                 QStringLiteral("Partition the data by key."));
        QVERIFY(m_call->hasFocus());
    }

    void holdThenResume() {
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+space")));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("🟠 HOLD MODE: Forced finalization of buffered audio") == 1,
                                  programLog().constData(), kTimeoutMs);
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+space")));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("🟢 Resumed AUTO MODE from HOLD") == 1, programLog().constData(),
                                  kTimeoutMs);
        QVERIFY(m_call->hasFocus());
    }

    // The screenshot is CODING mode's: before it the shortcut says so, in it a picture is added.
    void screenshotInCodingMode() {
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+s")));
        QTRY_VERIFY_WITH_TIMEOUT(
            logCount(
                "⏭️ Shortcut Take a screenshot does nothing now: screenshots are added in CODING mode") ==
                1,
            kTimeoutMs);
        QVERIFY(m_desk.clickWhenStill(DesktopProgram::kCodingButton));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("🟣 Switched to CODING MODE") == 1, programLog().constData(),
                                  kTimeoutMs);
        QVERIFY(m_call->showFocusedWindow()); // the click gave the panel the keyboard

        QVERIFY(press(QStringLiteral("ctrl+alt+shift+s")));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("📸 Screenshot captured and attached (total: 1)") == 1,
                                  programLog().constData(), kTimeoutMs);
        QVERIFY(m_call->hasFocus());
    }
};

ZAZ_TEST_MAIN(TestGlobalShortcuts)
#include "TestGlobalShortcuts.moc"
