// The whole product from the outside: the real desktop program, signed in, on a private X display
// with a private sound server, against the real zazizeru-server (offline pocketsphinx speech) and
// the tests' fake language model. A question spoken by espeak-ng is played into the sound server;
// the program is driven only by clicks on controls found by their accessible names, and checked
// by what it sends and what it saves.

#include "tests/support/DesktopProgram.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QUuid>

using zaz::test::DesktopProgram;
using zaz::test::FakeModelServer;
using zaz::test::InterviewModel;

namespace {

// Recognition of a whole utterance by pocketsphinx on a busy 2-core machine takes seconds.
constexpr int kSpeechTimeoutMs = 90000;
constexpr int kUiTimeoutMs = 30000;

const QString kButton = QStringLiteral("push button");

const QString kSpokenQuestion = QStringLiteral("please call me tomorrow morning");

// The answer arrives in several pieces, with a code block in the middle.
const QStringList kAnswerFragments{
    QStringLiteral("Sure, I would set a reminder for the morning call:\n\n"),
    QStringLiteral("```python\ndef remind(hour):\n"),
    QStringLiteral("    return f\"Call at {hour}:00\"\n```\n\n"),
    QStringLiteral("That way nothing is forgotten."),
};

QString messageText(const QJsonValue& message) {
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (content.isString())
        return content.toString();
    QString text;
    for (const QJsonValue& part : content.toArray()) {
        if (part.toObject().value(QLatin1String("type")).toString() == QLatin1String("text"))
            text += part.toObject().value(QLatin1String("text")).toString();
    }
    return text;
}

} // namespace

class TestInterview : public QObject {
    Q_OBJECT

    DesktopProgram m_desk{QStringLiteral(ZAZ_PROGRAM_BINARY), QStringLiteral(ZAZ_SERVER_BINARY),
                          QUrl(QStringLiteral(ZAZ_BACKEND_URL))};
    InterviewModel& m_script = m_desk.script();

    QByteArray programLog() { return m_desk.programLog(); }
    int logCount(const char* line) { return m_desk.logCount(line); }
    bool speechSettled() { return m_desk.speechSettled(); }
    QJsonObject latestSession() const { return m_desk.latestSession(); }

    // The panel as it looks now, saved as an artifact; null when the capture failed.
    QImage panelShot(const QString& name) {
        QDir().mkpath(QStringLiteral(ZAZ_E2E_ARTIFACTS));
        return m_desk.panelShot(QStringLiteral(ZAZ_E2E_ARTIFACTS "/") + name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase() {
        // The program is started without --backend or ZAZ_BACKEND_URL: it talks to the address it
        // was built with.
        if (const QString reason = m_desk.unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        // The answer arrives in several pieces, with a code block in the middle.
        InterviewModel::Script answer;
        for (const QString& fragment : kAnswerFragments)
            answer.append(FakeModelServer::fragment(fragment, 150));
        m_script.setDefaultAnswer(answer);
        // Speech goes to the service's own default engine, pocketsphinx.
        QString problem = m_desk.prepare();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        problem = m_desk.enableAccessibility();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // The panel appears, and the stored login is accepted by the service.
        QVERIFY2(m_desk.launch(kUiTimeoutMs), qPrintable(m_desk.error()));
        QVERIFY2(m_desk.waitUntilSignedIn(kUiTimeoutMs),
                 (m_desk.server().log() + "\n---\n" + programLog()).constData());
        QCOMPARE(m_desk.panelGeometry().size(), QSize(450, 650));
    }

    void cleanupTestCase() {
        m_desk.quit();
        // Both logs stay next to the screenshots, for a look after a failure on a CI machine.
        m_desk.writeLogs(QStringLiteral(ZAZ_E2E_ARTIFACTS));
    }

    // AUTO: a spoken question is transcribed, classified, answered in the panel and saved.
    void spokenQuestionIsAnsweredAndSaved() {
        const QString speech = m_desk.speak(kSpokenQuestion);
        QVERIFY(!speech.isEmpty());
        const QImage idle = panelShot(QStringLiteral("01-ready"));
        QVERIFY(!idle.isNull());

        QVERIFY(m_desk.clickControl(kButton, QStringLiteral("Start Copilot")));
        // Listening means a recording stream on the sound server.
        QTRY_VERIFY2_WITH_TIMEOUT(m_desk.recordingStreams() > 0, programLog().constData(), kUiTimeoutMs);

        QVERIFY(m_desk.play(speech));

        // The service heard it, the classifier was asked about it, and the answer was requested.
        QTRY_VERIFY2_WITH_TIMEOUT(!m_script.answerRequests().isEmpty(),
                                  (m_desk.server().log() + "\n---\n" + programLog()).constData(),
                                  kSpeechTimeoutMs);
        // Streamed while it was spoken (or, failing that, posted whole).
        QVERIFY(QRegularExpression(QStringLiteral("POST /transcribe(/stream/[^/ ]+/end)? 200"))
                    .match(QString::fromUtf8(m_desk.server().log()))
                    .hasMatch());
        QCOMPARE(m_script.classified().size(), 1);
        const QString heard = m_script.classified().first().trimmed();
        QVERIFY(!heard.isEmpty());
        qInfo().noquote() << "pocketsphinx heard:" << heard;
        const QJsonArray answerRequest = m_script.answerRequests().first();
        bool asked = false;
        for (const QJsonValue& message : answerRequest)
            asked = asked || messageText(message).contains(heard);
        QVERIFY2(asked, QJsonDocument(answerRequest).toJson().constData());

        // The streamed answer is kept as one pair in a session file.
        const QString answer = kAnswerFragments.join(QString());
        QTRY_VERIFY2_WITH_TIMEOUT(
            !m_desk.savedSessions().isEmpty() &&
                m_desk.savedSessions().first().value(QLatin1String("questionCount")).toInt() == 1,
            programLog().constData(), kUiTimeoutMs);
        const QList<QJsonObject> sessions = m_desk.savedSessions();
        QCOMPARE(sessions.size(), 1);
        const QJsonObject session = sessions.first();
        QVERIFY(!QUuid::fromString(session.value(QLatin1String("id")).toString()).isNull());
        QVERIFY(session.value(QLatin1String("timestamp")).isString());
        QCOMPARE(session.value(QLatin1String("modesUsed")).toArray(), QJsonArray{QStringLiteral("AUTO")});
        const QJsonArray history = session.value(QLatin1String("conversationHistory")).toArray();
        QCOMPARE(history.size(), 1);
        const QJsonObject pair = history.first().toObject();
        QCOMPARE(pair.value(QLatin1String("question")).toString().trimmed(), heard);
        QCOMPARE(pair.value(QLatin1String("answer")).toString(), answer);

        // The answer shows in the panel; the picture is kept for people to look at.
        QImage answered;
        QTRY_VERIFY_WITH_TIMEOUT(!(answered = panelShot(QStringLiteral("02-answered"))).isNull() &&
                                     answered != idle,
                                 kUiTimeoutMs);
        QVERIFY(m_desk.isRunning());
    }

    // HOLD while a question is being spoken: what was heard so far is finalised at once and
    // answered, and from then on nothing heard is sent until RESUME.
    void holdSendsTheSpokenPartThenStaysLocked() {
        QVERIFY2(m_desk.isRunning(), "the AUTO scenario leaves a live session behind");
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        const qsizetype answersBefore = m_script.answerRequests().size();
        const qsizetype classifiedBefore = m_script.classified().size();
        const QString question =
            m_desk.speak(QStringLiteral("how do you handle a failing database migration"));
        const QString locked = m_desk.speak(QStringLiteral("this part must stay private"));
        const QString resumed = m_desk.speak(QStringLiteral("please call me tomorrow morning"));
        QVERIFY(!question.isEmpty() && !locked.isEmpty() && !resumed.isEmpty());

        // HOLD is clicked just after the question was spoken, while the program still waits for
        // the quiet second that would end the utterance by itself.
        const int startedBefore = logCount("Speech started");
        const int endedBefore = logCount("Speech ended after");
        QVERIFY(m_desk.play(question));
        QTRY_VERIFY_WITH_TIMEOUT(logCount("Speech started") > startedBefore, kUiTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(programLog().lastIndexOf("Silence detected") >
                                     programLog().lastIndexOf("Speech started"),
                                 kUiTimeoutMs);
        QVERIFY(m_desk.clickControl(kButton, QStringLiteral("HOLD")));
        QTRY_VERIFY2_WITH_TIMEOUT(logCount("FORCE FINALIZE") > 0, programLog().constData(), kUiTimeoutMs);
        QCOMPARE(logCount("Speech ended after"), endedBefore);

        // The part heard before the click is answered and saved as a HOLD question.
        QTRY_VERIFY2_WITH_TIMEOUT(m_script.answerRequests().size() == answersBefore + 1,
                                  programLog().constData(), kSpeechTimeoutMs);
        QVERIFY(m_script.classified().size() > classifiedBefore);
        const QString held = m_script.classified().at(classifiedBefore).trimmed();
        qInfo().noquote() << "heard before HOLD:" << held;
        QTRY_VERIFY_WITH_TIMEOUT(latestSession().value(QLatin1String("questionCount")).toInt() == 2,
                                 kUiTimeoutMs);
        QJsonObject session = latestSession();
        QVERIFY(session.value(QLatin1String("modesUsed")).toArray().contains(QStringLiteral("HOLD")));
        QCOMPARE(session.value(QLatin1String("conversationHistory"))
                     .toArray()
                     .at(1)
                     .toObject()
                     .value(QLatin1String("question"))
                     .toString()
                     .trimmed(),
                 held);
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        (void)panelShot(QStringLiteral("03-hold-locked"));

        // Locked: speech is still transcribed, but none of it becomes a question.
        const int transcribedBefore = logCount("Transcribed: ");
        QVERIFY(m_desk.play(locked));
        QTRY_VERIFY_WITH_TIMEOUT(logCount("Transcribed: ") > transcribedBefore, kSpeechTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        QCOMPARE(m_script.answerRequests().size(), answersBefore + 1);

        // RESUME: back in AUTO the next question is answered, and it is the first one since HOLD.
        QVERIFY(m_desk.clickControl(kButton, QStringLiteral("RESUME")));
        const qsizetype classifiedAtResume = m_script.classified().size();
        QVERIFY(m_desk.play(resumed));
        QTRY_VERIFY2_WITH_TIMEOUT(m_script.classified().size() > classifiedAtResume &&
                                      m_script.answerRequests().size() >= answersBefore + 2,
                                  programLog().constData(), kSpeechTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(latestSession().value(QLatin1String("questionCount")).toInt() >= 3,
                                 kUiTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        QCOMPARE(m_script.answerRequests().size(), answersBefore + 2);
        session = latestSession();
        QCOMPARE(session.value(QLatin1String("questionCount")).toInt(), 3);
        QCOMPARE(session.value(QLatin1String("conversationHistory"))
                     .toArray()
                     .at(2)
                     .toObject()
                     .value(QLatin1String("question"))
                     .toString()
                     .trimmed(),
                 m_script.classified().at(classifiedAtResume).trimmed());
    }

    // CODING: everything heard is gathered without classification and sent as one batch when
    // SEND TO AI is clicked.
    void codingSendsBufferedSpeechAsOneBatch() {
        QVERIFY2(m_desk.isRunning(), "the earlier scenarios leave a live session behind");
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        const qsizetype answersBefore = m_script.answerRequests().size();
        const qsizetype classifiedBefore = m_script.classified().size();
        const int questionsBefore = latestSession().value(QLatin1String("questionCount")).toInt();
        const QString first = m_desk.speak(QStringLiteral("write a function that reverses a string"));
        const QString second = m_desk.speak(QStringLiteral("and make it work in place"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        QVERIFY(m_desk.clickControl(kButton, QStringLiteral("CODING")));
        QTRY_VERIFY2_WITH_TIMEOUT(programLog().contains("Switched to CODING MODE"), programLog().constData(),
                                  kUiTimeoutMs);
        const qsizetype logOffset = programLog().size();
        for (const QString& part : {first, second}) {
            const int transcribed = logCount("Transcribed: ");
            QVERIFY(m_desk.play(part));
            QTRY_VERIFY_WITH_TIMEOUT(logCount("Transcribed: ") > transcribed, kSpeechTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        }
        QStringList heard = m_desk.transcribedSince(logOffset);
        heard.removeAll(QString());
        QVERIFY2(!heard.isEmpty(), programLog().constData());
        qInfo().noquote() << "heard in CODING:" << heard.join(QStringLiteral(" | "));
        // Nothing was classified or answered while the buffer filled.
        QCOMPARE(m_script.classified().size(), classifiedBefore);
        QCOMPARE(m_script.answerRequests().size(), answersBefore);
        (void)panelShot(QStringLiteral("04-coding-buffer"));

        // SEND (the CODING button's label in CODING mode, with the count): one request with all of it.
        QVERIFY(m_desk.clickControl(kButton, QRegularExpression(QStringLiteral("🚀 SEND.*"))));
        QTRY_VERIFY2_WITH_TIMEOUT(m_script.answerRequests().size() == answersBefore + 1,
                                  programLog().constData(), kUiTimeoutMs);
        QString sent;
        for (const QJsonValue& message : m_script.answerRequests().last())
            sent += messageText(message) + QLatin1Char('\n');
        for (const QString& text : heard)
            QVERIFY2(sent.contains(text), qPrintable(text));
        QTRY_VERIFY_WITH_TIMEOUT(latestSession().value(QLatin1String("questionCount")).toInt() ==
                                     questionsBefore + 1,
                                 kUiTimeoutMs);
        const QJsonObject session = latestSession();
        QVERIFY(session.value(QLatin1String("modesUsed")).toArray().contains(QStringLiteral("CODING")));
        const QJsonObject pair =
            session.value(QLatin1String("conversationHistory")).toArray().last().toObject();
        QCOMPARE(pair.value(QLatin1String("question")).toString().trimmed(), heard.join(QLatin1Char('\n')));
        QCOMPARE(pair.value(QLatin1String("answer")).toString(), kAnswerFragments.join(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_desk.model().openStreams() == 0, kUiTimeoutMs);
        (void)panelShot(QStringLiteral("05-coding-answered"));
        QCOMPARE(m_script.classified().size(), classifiedBefore);
    }
};

ZAZ_TEST_MAIN(TestInterview)
#include "TestInterview.moc"
