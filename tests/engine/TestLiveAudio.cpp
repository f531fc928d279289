/*
 * Checks the live interview's status line and audio retry against real capture and a private
 * PulseAudio daemon. Before each test, PULSE_SERVER is pointed at that daemon, restarting it if an
 * earlier test left it down, and a controller is built on fresh capture with a temporary sessions
 * folder. Cleanup stops a running session and waits until capture has no stream before destroying
 * the controller and then the capture. One test starts with the server unreachable and retries by
 * hand; the other crashes the daemon mid-session and waits for the capture to reconnect on its
 * own.
 */
#include "engine/InterviewController.h"
#include "speech/AudioCapture.h"
#include "speech/WhisperTranscriber.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using zaz::test::PulseAudioFixture;

// The live interview's status line and "Retry audio" on the real capture, against a private
// PulseAudio daemon that the tests take away, crash and bring back.
class TestLiveAudio : public QObject {
    Q_OBJECT

    std::unique_ptr<PulseAudioFixture> m_pulse;
    std::unique_ptr<QTemporaryDir> m_sessions;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<InterviewController> m_controller;

    // The environment variable is how the capture finds the fixture's daemon.
    void pointAtTheServer() { qputenv("PULSE_SERVER", m_pulse->serverAddress().toUtf8()); }

    // toggleSession starts asynchronously; this waits up to 10 seconds for the start to finish and
    // succeeds only if the interview is then active.
    bool startSession() {
        m_controller->toggleSession();
        return QTest::qWaitFor([this] { return !m_controller->isStartingSession(); }, 10000) &&
               m_controller->isInterviewActive();
    }

    // Every status line the session showed, each once in a row.
    QStringList* recordStatuses() {
        // The list lives on the heap and is deleted when the controller is destroyed, so it
        // outlasts each test body; statuses are recorded only while the interview is active, and a
        // repeat of the last one is skipped.
        auto* statuses = new QStringList;
        InterviewController* c = m_controller.get();
        connect(c->labels(), &InterviewLabels::statusTextChanged, c, [c, statuses] {
            if (c->isInterviewActive() &&
                (statuses->isEmpty() || statuses->last() != c->labels()->statusText()))
                statuses->append(c->labels()->statusText());
        });
        connect(c, &QObject::destroyed, [statuses] { delete statuses; });
        return statuses;
    }

private slots:
    void initTestCase() {
        m_pulse = std::make_unique<PulseAudioFixture>();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
    }

    void init() {
        if (!m_pulse->isRunning())
            QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        pointAtTheServer();
        m_sessions = std::make_unique<QTemporaryDir>();
        m_capture = std::make_unique<AudioCapture>();
        m_controller = std::make_unique<InterviewController>(m_capture.get(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, m_sessions->path());
        m_controller->profileManager()->setNeverShowAutoIntro(true);
        m_controller->setupView();
    }

    void cleanup() {
        if (m_controller->isInterviewActive())
            m_controller->toggleSession();
        // Waits for the capture to release its stream before the capture object is destroyed.
        QTRY_VERIFY(!m_capture->isCapturing() && !m_capture->hasStream());
        m_controller.reset();
        m_capture.reset();
        m_sessions.reset();
    }

    void cleanupTestCase() { m_pulse.reset(); }

    // With no server the session still starts, shows the error, marks audio as interrupted and
    // offers a retry.
    void withoutSoundServerTheStatusSaysSoUntilRetried() {
        m_pulse->pointAtNoServer();
        QStringList* statuses = recordStatuses();
        QVERIFY(startSession());
        InterviewController& c = *m_controller;
        QVERIFY2(c.labels()->statusText().startsWith(QStringLiteral("❌ Sound server not reachable: ")),
                 qPrintable(c.labels()->statusText()));
        QVERIFY(c.labels()->isAudioInterrupted());
        QVERIFY(c.labels()->offersAudioRetry());

        // A retry while the server is still away changes nothing and breaks nothing.
        QSignalSpy retried(&c, &InterviewController::audioRetried);
        c.retryAudio();
        // audioRetried fires even when the retry fails, so each attempt is counted.
        QTRY_COMPARE_WITH_TIMEOUT(retried.count(), 1, 10000);
        QVERIFY(c.isInterviewActive());
        QVERIFY(c.labels()->statusText().startsWith(QStringLiteral("❌ Sound server not reachable: ")));
        QVERIFY(c.labels()->offersAudioRetry());

        // The server is there again: the retry brings the capture up in the running session.
        pointAtTheServer();
        c.retryAudio();
        QTRY_COMPARE_WITH_TIMEOUT(retried.count(), 2, 10000);
        QVERIFY(c.isInterviewActive());
        QVERIFY(m_capture->isCapturing());
        QCOMPARE(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"));
        QVERIFY(!c.labels()->offersAudioRetry());
        QVERIFY(!c.labels()->isAudioInterrupted());
        // "Listening" only once audio was actually arriving.
        QCOMPARE(statuses->indexOf(QStringLiteral("AUTO MODE - Listening")), statuses->size() - 1);
    }

    // A crash mid-session shows the interrupted status but keeps the session; once the daemon is
    // restarted the capture reconnects without a retry call, within 20 seconds.
    void brokenStreamShowsReconnectingUntilTheServerIsBack() {
        zaz::test::LogCapture log;
        QVERIFY(startSession());
        InterviewController& c = *m_controller;
        QCOMPARE(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"));

        m_pulse->crash();
        QTRY_VERIFY_WITH_TIMEOUT(c.labels()->isAudioInterrupted(), 10000);
        QVERIFY2(c.labels()->statusText().startsWith(QStringLiteral("⚠️ Audio interrupted (")),
                 qPrintable(c.labels()->statusText()));
        QVERIFY(c.isInterviewActive());

        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->error()));
        QTRY_COMPARE_WITH_TIMEOUT(c.labels()->statusText(), QStringLiteral("AUTO MODE - Listening"), 20000);
        QVERIFY(!c.labels()->isAudioInterrupted());
        QVERIFY(log.anyContains(QStringLiteral("🔄 Reconnected to the sound server, recording ")));
    }
};

ZAZ_TEST_GUI_MAIN(TestLiveAudio)
#include "TestLiveAudio.moc"
