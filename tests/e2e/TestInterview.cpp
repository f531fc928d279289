// The whole product from the outside: the real desktop program, signed in, on a private X display
// with a private sound server, against the real zazizeru-server (offline pocketsphinx speech) and
// the tests' fake language model. A question spoken by espeak-ng is played into the sound server;
// the program is driven only by clicks, and checked by what it sends and what it saves.

#include "backend/BackendAPIClient.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/XvfbFixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

using zaz::test::awaitTask;
using zaz::test::FakeModelServer;
using zaz::test::PulseAudioFixture;
using zaz::test::ServerProcess;
using zaz::test::XvfbFixture;

namespace {

// Recognition of a whole utterance by pocketsphinx on a busy 2-core machine takes seconds.
constexpr int kSpeechTimeoutMs = 90000;
constexpr int kUiTimeoutMs = 30000;

const QString kSpokenQuestion = QStringLiteral("please call me tomorrow morning");

// The answer arrives in several pieces, with a code block in the middle.
const QStringList kAnswerFragments{
    QStringLiteral("Sure, I would set a reminder for the morning call:\n\n"),
    QStringLiteral("```python\ndef remind(hour):\n"),
    QStringLiteral("    return f\"Call at {hour}:00\"\n```\n\n"),
    QStringLiteral("That way nothing is forgotten."),
};

// Where the Start button sits inside the 450×650 panel: full width at the bottom, 42 high, inside
// a 14-pixel margin.
constexpr int kStartButtonX = 225;
constexpr int kStartButtonY = 650 - 14 - 21;
// The HOLD and CODING buttons of the mode row, once a session is live (AUTO, HOLD, CODING under the status
// line).
constexpr int kHoldButtonX = 200;
constexpr int kModeButtonsY = 180;
constexpr int kCodingButtonX = 350;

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

// Plays the model behind the server: a classification request (one message ending in the
// classifier's question) gets a verdict that sends the transcription on; anything else is an
// answer request and gets the scripted answer in fragments.
class ModelScript : public QObject {
public:
    explicit ModelScript(FakeModelServer& model)
        : m_model(model) {
        connect(&m_model, &FakeModelServer::requestReceived, this, &ModelScript::route, Qt::DirectConnection);
    }

    const QStringList& classified() const { return m_classified; }
    const QList<QJsonArray>& answerRequests() const { return m_answerRequests; }

private:
    void route(const QString& path) {
        if (!path.endsWith(QLatin1String("/chat/completions")))
            return;
        const QJsonArray messages =
            m_model.requests().last().json().value(QLatin1String("messages")).toArray();
        const QString prompt = messageText(messages.last());
        static const QString kHead = QStringLiteral("Current transcription: \"");
        static const QString kTail = QStringLiteral("\"\n\nClassify this transcription.");
        const qsizetype tail = prompt.lastIndexOf(kTail);
        const qsizetype head = tail < 0 ? -1 : prompt.lastIndexOf(kHead, tail);
        if (messages.size() == 1 && head >= 0) {
            m_classified.append(prompt.mid(head + kHead.size(), tail - head - kHead.size()));
            m_model.setScript({FakeModelServer::fragment(
                QStringLiteral("{\"category\": \"new_question\", \"confidence\": 0.9}"))});
            return;
        }
        m_answerRequests.append(messages);
        QList<FakeModelServer::Step> steps;
        for (const QString& fragment : kAnswerFragments)
            steps.append(FakeModelServer::fragment(fragment, 150));
        m_model.setScript(steps);
    }

    FakeModelServer& m_model;
    QStringList m_classified;
    QList<QJsonArray> m_answerRequests;
};

// Runs a command-line tool to its end; its standard output, or nothing when it failed.
std::optional<QString> runTool(const QString& program, const QStringList& arguments, int timeoutMs = 20000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestInterview : public QObject {
    Q_OBJECT

    XvfbFixture m_display;
    PulseAudioFixture m_pulse;
    FakeModelServer m_model;
    ModelScript m_script{m_model};
    std::unique_ptr<ServerProcess> m_server;
    QTemporaryDir m_runtimeDir;
    QProcess m_program;
    QByteArray m_programLog;
    QString m_window;
    int m_speechFiles = 0;
    QImage m_lastStrip;

    QByteArray programLog() {
        m_programLog += m_program.readAll();
        return m_programLog;
    }

    // The panel's place on the screen (no window manager runs, so it is where the program put it).
    QRect panelGeometry() {
        const auto shell = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                               QStringLiteral("--shell"), m_window});
        if (!shell)
            return {};
        QHash<QString, int> values;
        for (const QString& line : shell->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                     values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }

    // Clicks a point given in panel coordinates, as a person with a mouse would.
    bool click(int x, int y) {
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QString::number(x),
                        QString::number(y), QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    }

    // The panel as it looks now, saved as an artifact; null when the capture failed.
    QImage panelShot(const QString& name) {
        QDir().mkpath(QStringLiteral(ZAZ_E2E_ARTIFACTS));
        return panelShotInto(QStringLiteral(ZAZ_E2E_ARTIFACTS "/") + name + QStringLiteral(".png"));
    }

    QImage panelShotInto(const QString& file) {
        const QRect panel = panelGeometry();
        if (panel.isEmpty())
            return {};
        const QString crop = QStringLiteral("%1x%2+%3+%4")
                                 .arg(panel.width())
                                 .arg(panel.height())
                                 .arg(panel.x())
                                 .arg(panel.y());
        if (!runTool(QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop,
                      QStringLiteral("+repage"), file}))
            return {};
        return QImage(file);
    }

    // True once the top of the panel (status line, loudness meter, mode buttons) looks the same
    // in two shots in a row: the meter has stopped moving and with it the buttons below.
    bool controlsStill() {
        const QImage shot = panelShotInto(m_runtimeDir.filePath(QStringLiteral("still.png")));
        if (shot.isNull())
            return false;
        const QImage strip = shot.copy(0, 90, shot.width(), 120);
        const bool still = strip == m_lastStrip;
        m_lastStrip = strip;
        return still;
    }

    // Clicks once the mode buttons have stopped moving.
    bool clickWhenStill(int x, int y) {
        m_lastStrip = QImage();
        return QTest::qWaitFor([this] { return controlsStill(); }, kUiTimeoutMs) && click(x, y);
    }

    // The program's recording streams on the private sound server.
    int recordingStreams() const {
        QString output;
        if (!m_pulse.pactl(
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &output))
            return -1;
        return int(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    QString sessionsFolder() const {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/ZazizeRU/Sessions");
    }

    // A spoken sentence as a WAV file. Loud and unhurried: the program drops quiet buffers, and
    // the offline recogniser wants clear words.
    QString speak(const QString& sentence) {
        const QString file = m_runtimeDir.filePath(QStringLiteral("speech-%1.wav").arg(++m_speechFiles));
        const bool made = runTool(QStringLiteral("espeak-ng"),
                                  {QStringLiteral("-a"), QStringLiteral("200"), QStringLiteral("-s"),
                                   QStringLiteral("140"), QStringLiteral("-w"), file, sentence})
                              .has_value();
        return made ? file : QString();
    }

    int logCount(const char* line) { return int(programLog().count(line)); }

    // What the program reported hearing, in order, from the given log offset on.
    QStringList transcribedSince(qsizetype offset) {
        QStringList texts;
        static const QByteArray kMarker = "📝 Transcribed: ";
        const QByteArray log = programLog();
        for (qsizetype at = log.indexOf(kMarker, offset); at >= 0; at = log.indexOf(kMarker, at + 1)) {
            const qsizetype from = at + kMarker.size();
            const qsizetype end = log.indexOf('\n', from);
            texts.append(QString::fromUtf8(log.mid(from, end < 0 ? -1 : end - from)).trimmed());
        }
        return texts;
    }

    // Every utterance the program heard has been finalised and transcribed, and the model has
    // finished every reply it started.
    bool speechSettled() {
        return logCount("Speech started") == logCount("Speech ended after") + logCount("FORCE FINALIZE") &&
               logCount("Sending transcription request") ==
                   logCount("Transcribed: ") + logCount("Transcription error") &&
               m_model.openStreams() == 0;
    }

    // Plays a WAV into the sound server; true once it has been played to the end.
    bool play(const QString& file) {
        std::unique_ptr<QProcess> player(m_pulse.startPlaying(file));
        return QTest::qWaitFor([&] { return player->state() == QProcess::NotRunning; }, kUiTimeoutMs) &&
               player->exitStatus() == QProcess::NormalExit && player->exitCode() == 0;
    }

    // Every autosave writes a new file holding the conversation so far: the newest holds most.
    QJsonObject latestSession() const {
        QJsonObject latest;
        for (const QJsonObject& session : savedSessions()) {
            if (session.value(QLatin1String("questionCount")).toInt() >
                latest.value(QLatin1String("questionCount")).toInt())
                latest = session;
        }
        return latest;
    }

    QList<QJsonObject> savedSessions() const {
        QList<QJsonObject> sessions;
        const QDir folder(sessionsFolder());
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                sessions.append(QJsonDocument::fromJson(file.readAll()).object());
        }
        return sessions;
    }

private slots:
    void initTestCase() {
        // The program has no options: its backend address is the one it was built with.
        const QUrl backend(QStringLiteral(ZAZ_BACKEND_URL));
        if (backend.scheme() != QLatin1String("http") ||
            (backend.host() != QLatin1String("127.0.0.1") && backend.host() != QLatin1String("localhost")))
            QSKIP(qPrintable(QStringLiteral("the program was built for %1; the end-to-end test needs a "
                                            "loopback http:// backend address")
                                 .arg(backend.toString())));
        const int port = backend.port(80);
        {
            // Something answering there would take the program's requests instead of our service.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (probe.waitForConnected(2000))
                QSKIP(qPrintable(QStringLiteral("port %1 of the compiled-in backend address is busy; stop "
                                                "whatever listens there to run the end-to-end test")
                                     .arg(port)));
        }

        QVERIFY2(m_display.isRunning(), qPrintable(m_display.error()));
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
        QVERIFY(m_model.listen());

        // Speech goes to the service's own default engine, pocketsphinx.
        m_server = std::make_unique<ServerProcess>(QStringLiteral(ZAZ_SERVER_BINARY));
        m_server->setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
        m_server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_URL"), m_model.baseUrl());
        m_server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("test-model"));
        QVERIFY2(m_server->start(30000), m_server->log().constData());
        QCOMPARE(int(m_server->port()), port);

        // An account made through the service's API; its tokens are where the program keeps them
        // when the desktop has no secret service, as after an earlier sign-in.
        BackendAPIClient client(m_server->baseUrl());
        const QString name = QStringLiteral("e2e") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString email = name + QStringLiteral("@example.com");
        const auto account = awaitTask(client.signup(email, name, QStringLiteral("a long e2e password"),
                                                     QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QVERIFY2(account.ok(), qPrintable(account.ok() ? QString() : account.error().description()));
        {
            QSettings settings;
            settings.setValue(QStringLiteral("zazizeru_jwt_token"), account.value().accessToken);
            settings.setValue(QStringLiteral("zazizeru_refresh_token"), account.value().refreshToken);
            settings.setValue(QStringLiteral("zazizeru_user_email"), email);
            // A returning user who ticked "Don't show again" on the AUTO introduction.
            settings.setValue(QStringLiteral("neverShowAutoIntro"), true);
            settings.setValue(QStringLiteral("neverShowHoldIntro"), true);
            settings.setValue(QStringLiteral("neverShowCodingGuide"), true);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display.display());
        environment.insert(QStringLiteral("PULSE_SERVER"), m_pulse.serverAddress());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_runtimeDir.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zaz.*=true"));
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(QStringLiteral(ZAZ_PROGRAM_BINARY), {});
        QVERIFY2(m_program.waitForStarted(10000), qPrintable(m_program.errorString()));

        // The panel appears, and the stored login is accepted by the service.
        const auto window =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^ZazizeRU$")},
                    kUiTimeoutMs);
        QVERIFY2(window && !window->trimmed().isEmpty(), programLog().constData());
        m_window = window->split(QLatin1Char('\n')).first().trimmed();
        QTRY_VERIFY2_WITH_TIMEOUT(m_server->log().contains("GET /auth/me 200"), programLog().constData(),
                                  kUiTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(programLog().contains("Auth restored"), programLog().constData(),
                                  kUiTimeoutMs);
        QCOMPARE(panelGeometry().size(), QSize(450, 650));
    }

    void cleanupTestCase() {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(10000)) {
                m_program.kill();
                m_program.waitForFinished(5000);
            }
        }
        if (m_server)
            m_server->stop();
        // Both logs stay next to the screenshots, for a look after a failure on a CI machine.
        QDir().mkpath(QStringLiteral(ZAZ_E2E_ARTIFACTS));
        const QList<std::pair<QString, QByteArray>> logs{
            {QStringLiteral("program.log"), programLog()},
            {QStringLiteral("server.log"), m_server ? m_server->log() : QByteArray()}};
        for (const auto& [name, text] : logs) {
            QFile file(QStringLiteral(ZAZ_E2E_ARTIFACTS "/") + name);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text);
        }
        (void)QTest::qWaitFor([this] { return m_model.openStreams() == 0; }, 5000);
    }

    // AUTO: a spoken question is transcribed, classified, answered in the panel and saved.
    void spokenQuestionIsAnsweredAndSaved() {
        const QString speech = speak(kSpokenQuestion);
        QVERIFY(!speech.isEmpty());
        const QImage idle = panelShot(QStringLiteral("01-ready"));
        QVERIFY(!idle.isNull());

        QVERIFY(click(kStartButtonX, kStartButtonY));
        // Listening means a recording stream on the sound server.
        QTRY_VERIFY2_WITH_TIMEOUT(recordingStreams() > 0, programLog().constData(), kUiTimeoutMs);

        QVERIFY(play(speech));

        // The service heard it, the classifier was asked about it, and the answer was requested.
        QTRY_VERIFY2_WITH_TIMEOUT(!m_script.answerRequests().isEmpty(),
                                  (m_server->log() + "\n---\n" + programLog()).constData(), kSpeechTimeoutMs);
        QVERIFY(m_server->log().contains("POST /transcribe 200"));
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
        QTRY_VERIFY2_WITH_TIMEOUT(!savedSessions().isEmpty() &&
                                      savedSessions().first().value(QLatin1String("questionCount")).toInt() ==
                                          1,
                                  programLog().constData(), kUiTimeoutMs);
        const QList<QJsonObject> sessions = savedSessions();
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
        QVERIFY(m_program.state() == QProcess::Running);
    }

    // HOLD while a question is being spoken: what was heard so far is finalised at once and
    // answered, and from then on nothing heard is sent until RESUME.
    void holdSendsTheSpokenPartThenStaysLocked() {
        QVERIFY2(m_program.state() == QProcess::Running, "the AUTO scenario leaves a live session behind");
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        const qsizetype answersBefore = m_script.answerRequests().size();
        const qsizetype classifiedBefore = m_script.classified().size();
        const QString question = speak(QStringLiteral("how do you handle a failing database migration"));
        const QString locked = speak(QStringLiteral("this part must stay private"));
        const QString resumed = speak(QStringLiteral("please call me tomorrow morning"));
        QVERIFY(!question.isEmpty() && !locked.isEmpty() && !resumed.isEmpty());

        // HOLD is clicked just after the question was spoken, while the program still waits for
        // the quiet second that would end the utterance by itself. (Not during the words: the
        // loudness meter then makes the status row taller and moves the mode buttons.)
        const int startedBefore = logCount("Speech started");
        const int endedBefore = logCount("Speech ended after");
        QVERIFY(play(question));
        QTRY_VERIFY_WITH_TIMEOUT(logCount("Speech started") > startedBefore, kUiTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(programLog().lastIndexOf("Silence detected") >
                                     programLog().lastIndexOf("Speech started"),
                                 kUiTimeoutMs);
        QVERIFY(clickWhenStill(kHoldButtonX, kModeButtonsY));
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
        QVERIFY(play(locked));
        QTRY_VERIFY_WITH_TIMEOUT(logCount("Transcribed: ") > transcribedBefore, kSpeechTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        QCOMPARE(m_script.answerRequests().size(), answersBefore + 1);

        // RESUME: back in AUTO the next question is answered, and it is the first one since HOLD.
        QVERIFY(clickWhenStill(kHoldButtonX, kModeButtonsY));
        const qsizetype classifiedAtResume = m_script.classified().size();
        QVERIFY(play(resumed));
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
        QVERIFY2(m_program.state() == QProcess::Running, "the earlier scenarios leave a live session behind");
        QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        const qsizetype answersBefore = m_script.answerRequests().size();
        const qsizetype classifiedBefore = m_script.classified().size();
        const int questionsBefore = latestSession().value(QLatin1String("questionCount")).toInt();
        const QString first = speak(QStringLiteral("write a function that reverses a string"));
        const QString second = speak(QStringLiteral("and make it work in place"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        QVERIFY(clickWhenStill(kCodingButtonX, kModeButtonsY));
        QTRY_VERIFY2_WITH_TIMEOUT(programLog().contains("Switched to CODING MODE"), programLog().constData(),
                                  kUiTimeoutMs);
        const qsizetype logOffset = programLog().size();
        for (const QString& part : {first, second}) {
            const int transcribed = logCount("Transcribed: ");
            QVERIFY(play(part));
            QTRY_VERIFY_WITH_TIMEOUT(logCount("Transcribed: ") > transcribed, kSpeechTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(speechSettled(), kSpeechTimeoutMs);
        }
        QStringList heard = transcribedSince(logOffset);
        heard.removeAll(QString());
        QVERIFY2(!heard.isEmpty(), programLog().constData());
        qInfo().noquote() << "heard in CODING:" << heard.join(QStringLiteral(" | "));
        // Nothing was classified or answered while the buffer filled.
        QCOMPARE(m_script.classified().size(), classifiedBefore);
        QCOMPARE(m_script.answerRequests().size(), answersBefore);
        (void)panelShot(QStringLiteral("04-coding-buffer"));

        // SEND TO AI (the CODING button's label in CODING mode): one request with all of it.
        QVERIFY(clickWhenStill(kCodingButtonX, kModeButtonsY));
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
        QTRY_VERIFY_WITH_TIMEOUT(m_model.openStreams() == 0, kUiTimeoutMs);
        (void)panelShot(QStringLiteral("05-coding-answered"));
        QCOMPARE(m_script.classified().size(), classifiedBefore);
    }
};

ZAZ_TEST_MAIN(TestInterview)
#include "TestInterview.moc"
