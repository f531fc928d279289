/*
 * Tests OpenAIChat's streaming answers in two ways. Against a live backend with a fake model, it
 * checks fragment order, failures, cancellation, clearing, replacement by a newer request and
 * destruction mid-stream. Against a scripted server, it checks the exact JSON fields sent and how
 * error replies surface. `init` builds a fresh generator on the live client for every test, and
 * `useScriptedServer` swaps in one bound to a scripted backend. The image tests call the static
 * encoders directly to check the width limit, the JPEG output and the log lines.
 */
#include "answers/CandidateContext.h"
#include "answers/OpenAIChat.h"
#include "backend/BackendAPIClient.h"
#include "context/InterviewContext.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LiveBackend.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RequestsOnTheirWay.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zaz::test;

Q_DECLARE_METATYPE(CandidateContext)
Q_DECLARE_METATYPE(zaz::test::ScriptedReply)

char* toString(GenerationOutcome outcome) {
    // Lets QCOMPARE print an outcome by name when a comparison fails; QTest frees the returned
    // string with delete[], hence qstrdup.
    switch (outcome) {
    case GenerationOutcome::Completed:
        return qstrdup("Completed");
    case GenerationOutcome::Failed:
        return qstrdup("Failed");
    case GenerationOutcome::Cancelled:
        return qstrdup("Cancelled");
    }
    // Reached only for a value outside the three enumerators, such as a cast integer.
    return qstrdup("?");
}

namespace {

const QString kAnswerPath = QStringLiteral("/answer");

// A body that is not a JSON object parses to an empty object, so the field checks then fail
// instead of crashing.
QJsonObject requestBody(const RecordedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// A solid fill with a white diagonal gives the encoder real content, and any positive size gives a
// non-null image.
QImage filledImage(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(QColor(30, 120, 200));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, width - 1, height - 1);
    return image;
}

// Returns a null image when the text is not base64 of a valid JPEG, so size comparisons then fail.
QImage decodeJpeg(const QString& base64) {
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "JPEG");
}

} // namespace

class TestOpenAIChat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void initialState();
    // Through the real service and its (fake) model.
    void streamsAnswerInOrder();
    void modelFailureMidStreamKeepsPartialAnswer();
    void clearErrorAndClear();
    void cancelGenerationKeepsTextAndSetsNoError();
    void cancelWithNothingRunning();
    void clearDuringGenerationEmptiesAnswer();
    void newerRequestSupersedesRunningOne();
    void destroyedDuringGeneration();
    void undecodableImageIsSkipped();

    // The exact request and replies the real service does not give.
    void sendsRequestFields_data();
    void sendsRequestFields();
    void sendsContextStore_data();
    void sendsContextStore();
    void failedRequest_data();
    void failedRequest();

    void imageWidthIsLimited_data();
    void imageWidthIsLimited();
    void imageLogLineReportsSizes();
    void transparentImageEncodes();
    void nullImageIsNotConverted();

private:
    // Starts a generation with defaults for everything but the question and images.
    QCoro::Task<GenerationOutcome> ask(const QString& question, QList<QImage> images = {});
    // Points the generator at the scripted server instead of the real service.
    void useScriptedServer();

    LiveBackend m_live;
    std::unique_ptr<ScriptedBackend> m_scripted;
    std::unique_ptr<OpenAIChat> m_chat;
};

// The live backend is started once for the whole test case; an empty problem string means it came
// up.
void TestOpenAIChat::initTestCase() {
    const QString problem = m_live.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestOpenAIChat::cleanupTestCase() {
    m_live.stop();
}

// A new generator for each test keeps answers, errors and running generations from leaking into
// the next test.
void TestOpenAIChat::init() {
    m_live.beginTest();
    m_chat = std::make_unique<OpenAIChat>(m_live.client());
}

// The generator goes before the scripted backend, because it holds a raw pointer to that backend's
// client.
void TestOpenAIChat::cleanup() {
    m_chat.reset();
    m_scripted.reset();
}

void TestOpenAIChat::useScriptedServer() {
    m_scripted = std::make_unique<ScriptedBackend>();
    QVERIFY(m_scripted->start());
    // Assigning destroys the generator made in `init` before this one takes its place.
    m_chat = std::make_unique<OpenAIChat>(m_scripted->client.get());
}

QCoro::Task<GenerationOutcome> TestOpenAIChat::ask(const QString& question, QList<QImage> images) {
    AnswerRequest request;
    request.question = question;
    // Images go through `imagesToBase64` here, so those that cannot be converted never reach the
    // request.
    request.images = OpenAIChat::imagesToBase64(images);
    return m_chat->getAnswer(std::move(request));
}

// The Qt properties read by name must agree with the C++ getters: an empty error string and
// `hasError` false.
void TestOpenAIChat::initialState() {
    QCOMPARE(m_chat->answer(), QString());
    QVERIFY(!m_chat->isGenerating());
    QVERIFY(!m_chat->errorMessage().has_value());
    QCOMPARE(m_chat->property("errorMessage").toString(), QString());
    QCOMPARE(m_chat->property("hasError").toBool(), false);
}

void TestOpenAIChat::streamsAnswerInOrder() {
    // The fragments split words and include a non-ASCII letter and an emoji, so each answerChanged
    // must show all the text received so far.
    m_live.model().setFragments({QStringLiteral("Hel"), QStringLiteral("lo, "), QStringLiteral("wörld\n"),
                                 QStringLiteral("👋🏽")},
                                20);
    LogCapture log;
    QStringList seen;
    QList<bool> generatingWhenSeen;
    connect(m_chat.get(), &OpenAIChat::answerChanged, this, [&]() {
        seen.append(m_chat->answer());
        generatingWhenSeen.append(m_chat->isGenerating());
    });
    QSignalSpy generatingSpy(m_chat.get(), &OpenAIChat::isGeneratingChanged);

    auto task = ask(QStringLiteral("What is a mutex?"));
    // The running flag is already set when `getAnswer` returns, before the task is awaited.
    QVERIFY(m_chat->isGenerating());
    const GenerationOutcome outcome = awaitTask(std::move(task));

    QCOMPARE(outcome, GenerationOutcome::Completed);
    // Each entry is the previous one plus one fragment, for example "Hel" + "lo, " = "Hello, ".
    const QStringList expected{QStringLiteral("Hel"), QStringLiteral("Hello, "),
                               QStringLiteral("Hello, wörld\n"), QStringLiteral("Hello, wörld\n👋🏽")};
    QCOMPARE(seen, expected);
    // Every change arrives while the generation still counts as running, including the one
    // carrying the last fragment.
    QCOMPARE(generatingWhenSeen, QList<bool>({true, true, true, true}));
    QCOMPARE(m_chat->answer(), expected.last());
    QVERIFY(!m_chat->isGenerating());
    // Exactly two changes: on at the start and off at the end.
    QCOMPARE(generatingSpy.count(), 2);
    QVERIFY(!m_chat->errorMessage().has_value());
    // 13 characters of text plus one emoji with its skin tone: 14 characters.
    QVERIFY2(log.contains(QStringLiteral("✅ Streaming complete: 14 characters")),
             qPrintable(log.lines().join('\n')));
    // `ask` leaves coding off and sends no images, which the request log line reports.
    QVERIFY(
        log.contains(QStringLiteral("📤 Calling backend /answer API (streaming, coding: false, images: 0)")));

    // The question reached the model.
    const QJsonArray messages = m_live.lastMessages();
    QVERIFY(!messages.isEmpty());
    QVERIFY(QJsonDocument(messages).toJson().contains("What is a mutex?"));
}

void TestOpenAIChat::modelFailureMidStreamKeepsPartialAnswer() {
    // Two fragments arrive, then the model fails, so the text received before the failure must
    // survive.
    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("The first ")),
                              FakeModelServer::fragment(QStringLiteral("half"), 20),
                              FakeModelServer::fail(50)});
    LogCapture log;
    QSignalSpy errorSpy(m_chat.get(), &OpenAIChat::errorMessageChanged);

    const auto outcome = awaitTask(ask(QStringLiteral("Explain CAP")));

    QCOMPARE(outcome, GenerationOutcome::Failed);
    QCOMPARE(m_chat->answer(), QStringLiteral("The first half"));
    QVERIFY(!m_chat->isGenerating());
    QVERIFY(m_chat->errorMessage().has_value());
    const QString message = *m_chat->errorMessage();
    // The model's failure surfaces as a message with the "[ERROR:" prefix.
    QVERIFY2(message.startsWith(QStringLiteral("[ERROR:")), qPrintable(message));
    QCOMPARE(m_chat->property("errorMessage").toString(), message);
    QCOMPARE(m_chat->property("hasError").toBool(), true);
    // Exactly one error change: set once, never cleared during the generation.
    QCOMPARE(errorSpy.count(), 1);
    QVERIFY2(log.contains(QStringLiteral("❌ Error getting answer: ") + message),
             qPrintable(log.lines().join('\n')));
    // A failed generation must not also log completion.
    QVERIFY(!log.anyContains(QStringLiteral("✅ Streaming complete")));
}

void TestOpenAIChat::clearErrorAndClear() {
    // After a failure, the error and the partial answer can each be cleared on their own.
    m_live.model().setScript(
        {FakeModelServer::fragment(QStringLiteral("partial")), FakeModelServer::fail(20)});
    QCOMPARE(awaitTask(ask(QStringLiteral("q"))), GenerationOutcome::Failed);
    QVERIFY(m_chat->errorMessage().has_value());

    // `clearError` drops only the error and keeps the partial answer.
    m_chat->clearError();
    QVERIFY(!m_chat->errorMessage().has_value());
    QCOMPARE(m_chat->answer(), QStringLiteral("partial"));

    QCOMPARE(awaitTask(ask(QStringLiteral("q"))), GenerationOutcome::Failed);
    QVERIFY(m_chat->errorMessage().has_value());
    // `clear` empties the answer and the error together.
    m_chat->clear();
    QVERIFY(!m_chat->errorMessage().has_value());
    QCOMPARE(m_chat->answer(), QString());
    QVERIFY(!m_chat->isGenerating());

    // A new generation starts without the old error.
    m_live.model().setFragments({QStringLiteral("fine")});
    QCOMPARE(awaitTask(ask(QStringLiteral("q"))), GenerationOutcome::Completed);
    QVERIFY(!m_chat->errorMessage().has_value());
    QCOMPARE(m_chat->answer(), QStringLiteral("fine"));
}

void TestOpenAIChat::cancelGenerationKeepsTextAndSetsNoError() {
    // After its first words the model goes quiet: only cancellation can end this generation in time.
    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("Start ")), FakeModelServer::stall()});
    LogCapture log;
    auto task = ask(QStringLiteral("Long answer please"));
    // Waits up to 10 s until the first fragment has been shown.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->answer(), QStringLiteral("Start "), 10000);

    // The spy starts after the first fragment, so it counts only changes caused by cancelling.
    QSignalSpy errorSpy(m_chat.get(), &OpenAIChat::errorMessageChanged);
    m_chat->cancelGeneration();
    // Cancelling takes effect at once, before the task resumes.
    QVERIFY(!m_chat->isGenerating());
    QCOMPARE(m_chat->answer(), QStringLiteral("Start "));

    // The awaited task still completes, with the Cancelled outcome and not Failed.
    QCOMPARE(awaitTask(std::move(task)), GenerationOutcome::Cancelled);
    QCOMPARE(m_chat->answer(), QStringLiteral("Start "));
    QVERIFY(!m_chat->isGenerating());
    QVERIFY(!m_chat->errorMessage().has_value());
    QCOMPARE(errorSpy.count(), 0);
    // Two lines: one from the cancel call and one from the generation as it ends.
    QVERIFY(log.contains(QStringLiteral("🛑 Answer generation cancelled by user")));
    QVERIFY(log.contains(QStringLiteral("⚠️ Answer generation cancelled")));
    // Cancelling is not an error, so no failure line may appear.
    QVERIFY(!log.anyContains(QStringLiteral("❌")));
    QVERIFY(!log.anyContains(QStringLiteral("✅ Streaming complete")));
    // The service notices the client has gone and gives up its own model request.
    QTRY_COMPARE_WITH_TIMEOUT(m_live.model().abandonedStreams(), 1, 10000);
}

// Cancelling with nothing running still logs the cancel line exactly once, but changes no state,
// emits no signal and sends no request.
void TestOpenAIChat::cancelWithNothingRunning() {
    LogCapture log;
    QSignalSpy answerSpy(m_chat.get(), &OpenAIChat::answerChanged);
    QSignalSpy errorSpy(m_chat.get(), &OpenAIChat::errorMessageChanged);
    QSignalSpy generatingSpy(m_chat.get(), &OpenAIChat::isGeneratingChanged);
    m_chat->cancelGeneration();
    QVERIFY(!m_chat->isGenerating());
    QCOMPARE(answerSpy.count(), 0);
    QCOMPARE(errorSpy.count(), 0);
    QCOMPARE(generatingSpy.count(), 0);
    QCOMPARE(log.lines().filter(QStringLiteral("🛑 Answer generation cancelled by user")).size(), 1);
    QCOMPARE(m_live.model().requests().size(), 0);
}

void TestOpenAIChat::clearDuringGenerationEmptiesAnswer() {
    // The 1500 ms before the second fragment leave time to clear while the stream is still open.
    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("First")),
                              FakeModelServer::fragment(QStringLiteral(" second"), 1500)});
    auto task = ask(QStringLiteral("q"));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->answer(), QStringLiteral("First"), 10000);

    // Clearing mid-stream also ends the generation.
    m_chat->clear();
    QCOMPARE(m_chat->answer(), QString());
    QVERIFY(!m_chat->isGenerating());

    QCOMPARE(awaitTask(std::move(task)), GenerationOutcome::Cancelled);
    // The request has ended, so no more of it can come; fragments that were already on their way
    // to the generator are handed over now and must be dropped.
    QVERIFY(requestsOnTheirWay(*m_live.client()).isEmpty());
    // Delivers anything already queued; the answer must stay empty afterwards.
    QCoreApplication::processEvents();
    QCOMPARE(m_chat->answer(), QString());
    QVERIFY(!m_chat->errorMessage().has_value());
    QVERIFY(!m_chat->isGenerating());
}

void TestOpenAIChat::newerRequestSupersedesRunningOne() {
    // The old answer keeps coming after it has been replaced; none of it may show.
    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("OLD-1 ")),
                              FakeModelServer::fragment(QStringLiteral("OLD-2 "), 300),
                              FakeModelServer::fragment(QStringLiteral("OLD-3 "), 300)});
    LogCapture log;
    QStringList seen;
    connect(m_chat.get(), &OpenAIChat::answerChanged, this, [&]() { seen.append(m_chat->answer()); });

    // The first generation keeps running while the second is asked.
    auto first = ask(QStringLiteral("first question"));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->answer(), QStringLiteral("OLD-1 "), 10000);

    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("new-1 "), 100),
                              FakeModelServer::fragment(QStringLiteral("new-2"), 900)});
    QSignalSpy generatingSpy(m_chat.get(), &OpenAIChat::isGeneratingChanged);
    QSignalSpy errorSpy(m_chat.get(), &OpenAIChat::errorMessageChanged);
    auto second = ask(QStringLiteral("second question"));
    // A new question empties the answer at once and keeps the generator running.
    QCOMPARE(m_chat->answer(), QString());
    QVERIFY(m_chat->isGenerating());

    // The replaced generation ends as cancelled and leaves the newer one's state alone.
    QCOMPARE(awaitTask(std::move(first)), GenerationOutcome::Cancelled);
    QVERIFY(m_chat->isGenerating());
    QVERIFY(!m_chat->errorMessage().has_value());
    // The handover from one generation to the next never passes through "not generating", so no
    // change is emitted.
    QCOMPARE(generatingSpy.count(), 0);

    QCOMPARE(awaitTask(std::move(second)), GenerationOutcome::Completed);
    QCOMPARE(m_chat->answer(), QStringLiteral("new-1 new-2"));
    QVERIFY(!m_chat->isGenerating());
    QCOMPARE(errorSpy.count(), 0);
    // The empty entry is the reset made by the second question; no OLD-2 or OLD-3 follows it.
    QCOMPARE(seen, QStringList({QStringLiteral("OLD-1 "), QString(), QStringLiteral("new-1 "),
                                QStringLiteral("new-1 new-2")}));
    // "new-1 " (6) plus "new-2" (5) make 11; only the second generation logs completion.
    QCOMPARE(log.lines().filter(QStringLiteral("✅ Streaming complete: 11 characters")).size(), 1);
    QVERIFY(log.contains(QStringLiteral("⚠️ Answer generation cancelled")));
    QVERIFY(!log.anyContains(QStringLiteral("❌")));
    // One model request for each question.
    QCOMPARE(m_live.model().requests(QStringLiteral("/chat/completions")).size(), 2);
}

// Destroying the generator mid-stream must still let the pending task finish, and it ends
// Cancelled.
void TestOpenAIChat::destroyedDuringGeneration() {
    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("a")), FakeModelServer::stall()});
    auto task = ask(QStringLiteral("q"));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->answer(), QStringLiteral("a"), 10000);
    m_chat.reset();
    QCOMPARE(awaitTask(std::move(task)), GenerationOutcome::Cancelled);
}

void TestOpenAIChat::undecodableImageIsSkipped() {
    m_live.model().setFragments({QStringLiteral("Looks like an off-by-one")});
    // Bytes that no image format decodes give a null image, the middle one of the three sent.
    const QImage undecodable = QImage::fromData(QByteArray("this is not a picture at all"));
    QVERIFY(undecodable.isNull());

    LogCapture log;
    const auto outcome = awaitTask(ask(QStringLiteral("What is wrong here?"),
                                       {filledImage(2048, 1536), undecodable, filledImage(640, 480)}));
    QCOMPARE(outcome, GenerationOutcome::Completed);

    QVERIFY(log.contains(QStringLiteral("❌ Failed to convert image to JPEG")));
    // Only two of the three images are reported as sent.
    QVERIFY(
        log.contains(QStringLiteral("📤 Calling backend /answer API (streaming, coding: false, images: 2)")));

    // The model sees the two screenshots that could be converted, in order, as JPEG data.
    QList<QSize> sizes;
    for (const QJsonValue& message : m_live.lastMessages()) {
        for (const QJsonValue& part : message.toObject().value("content").toArray()) {
            const QString url = part.toObject().value("image_url").toObject().value("url").toString();
            const QString prefix = QStringLiteral("data:image/jpeg;base64,");
            if (url.startsWith(prefix))
                sizes.append(decodeJpeg(url.mid(prefix.size())).size());
        }
    }
    // 2048×1536 is scaled to width 1024, giving 1024×768; 640×480 is already within the limit and
    // stays as it is.
    QCOMPARE(sizes, QList<QSize>({QSize(1024, 768), QSize(640, 480)}));
}

// Rows: no context, a context with empty fields, and a full context with coding mode and settings.
void TestOpenAIChat::sendsRequestFields_data() {
    QTest::addColumn<bool>("withContext");
    QTest::addColumn<CandidateContext>("context");
    QTest::addColumn<bool>("coding");
    QTest::addColumn<bool>("withSettings");

    QTest::newRow("no context") << false << CandidateContext{} << false << false;
    // An empty context is still attached, as a context object.
    QTest::newRow("empty context store") << true << CandidateContext{} << false << false;
    QTest::newRow("full context, coding, settings")
        << true
        << CandidateContext{QStringLiteral("Senior role at a bank"), QStringLiteral("Ana, 7 years of Go")}
        << true << true;
}

void TestOpenAIChat::sendsRequestFields() {
    QFETCH(bool, withContext);
    QFETCH(CandidateContext, context);
    QFETCH(bool, coding);
    QFETCH(bool, withSettings);

    useScriptedServer();
    // The scripted `/answer` replies with a single "ok" fragment so the generation completes.
    m_scripted->server.script(kAnswerPath, ScriptedReply::stream(answerStream({QStringLiteral("ok")}, 0)));
    LogCapture log;
    AnswerRequest request;
    request.question = QStringLiteral("Reverse a list");
    if (withContext)
        request.context = context.toJson();
    request.isCodingMode = coding;
    // The introduction flag is set opposite to coding, so each row checks both flags with
    // different values.
    request.isIntroduction = !coding;
    request.interviewCanon = QStringLiteral("canon");
    request.recentContext = QStringLiteral("recent");
    request.projectContext = QStringLiteral("project");
    request.codingLanguage = QStringLiteral("Rust");
    if (withSettings) {
        request.settingsResumeText = QStringLiteral("resume text");
        request.settingsName = QString();
    }
    const auto outcome = awaitTask(m_chat->getAnswer(std::move(request)));
    QCOMPARE(outcome, GenerationOutcome::Completed);

    QCOMPARE(m_scripted->server.count(kAnswerPath), 1);
    const QJsonObject body = requestBody(m_scripted->server.requests(kAnswerPath).first());
    QCOMPARE(body.value("question").toString(), QStringLiteral("Reverse a list"));
    // The default passed to toBool is the opposite of the expected value, so a missing key fails
    // instead of passing by default.
    QCOMPARE(body.value("is_coding_mode").toBool(!coding), coding);
    QCOMPARE(body.value("is_introduction").toBool(coding), !coding);
    QCOMPARE(body.value("interview_canon").toString(), QStringLiteral("canon"));
    QCOMPARE(body.value("recent_context").toString(), QStringLiteral("recent"));
    QCOMPARE(body.value("project_context").toString(), QStringLiteral("project"));
    QCOMPARE(body.value("coding_language").toString(), QStringLiteral("Rust"));
    // With no images the key is left out entirely.
    QVERIFY(!body.contains("images"));

    QCOMPARE(body.contains("context"), withContext);
    if (withContext) {
        const QJsonObject sent = body.value("context").toObject();
        // The context carries exactly these two keys; QJsonObject lists keys sorted.
        QCOMPARE(sent.keys(),
                 QStringList({QStringLiteral("manualContext"), QStringLiteral("resumeContext")}));
        QVERIFY(sent.value("manualContext").isString());
        QVERIFY(sent.value("resumeContext").isString());
        QCOMPARE(sent.value("manualContext").toString(), context.manualContext);
        QCOMPARE(sent.value("resumeContext").toString(), context.resumeContext);
    }
    // The settings fields go along only when settings were set.
    QCOMPARE(body.contains("settings_resume_text"), withSettings);
    QCOMPARE(body.contains("settings_name"), withSettings);
    if (withSettings) {
        QCOMPARE(body.value("settings_resume_text").toString(), QStringLiteral("resume text"));
        // An empty name is still sent, as a string, and not dropped.
        QVERIFY(body.value("settings_name").isString());
        QCOMPARE(body.value("settings_name").toString(), QString());
    }
    QVERIFY(log.contains(QStringLiteral("📤 Calling backend /answer API (streaming, coding: %1, images: 0)")
                             .arg(coding ? QStringLiteral("true") : QStringLiteral("false"))));
}

void TestOpenAIChat::sendsContextStore_data() {
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<QString>("manualText");
    QTest::addColumn<QString>("sentManual");

    QTest::newRow("no store") << false << QString() << QString();
    QTest::newRow("store with nothing in it") << true << QString() << QString();
    // Text saved with surrounding spaces must be sent trimmed.
    QTest::newRow("store with pasted context") << true << QStringLiteral("  Job: backend engineer, Go  ")
                                               << QStringLiteral("Job: backend engineer, Go");
}

void TestOpenAIChat::sendsContextStore() {
    QFETCH(bool, withStore);
    QFETCH(QString, manualText);
    QFETCH(QString, sentManual);

    useScriptedServer();
    m_scripted->server.script(kAnswerPath, ScriptedReply::stream(answerStream({QStringLiteral("ok")}, 0)));
    // The store talks to the scripted client; `clearAll` drops anything saved earlier so only this
    // row's text is in it.
    InterviewContext store(m_scripted->client.get());
    store.clearAll();
    if (!manualText.isEmpty())
        store.saveManualContext(manualText);

    AnswerRequest request;
    request.question = QStringLiteral("Why Go?");
    if (withStore)
        request.context = CandidateContext::fromStore(store).toJson();
    QCOMPARE(awaitTask(m_chat->getAnswer(std::move(request))), GenerationOutcome::Completed);

    const QJsonObject body = requestBody(m_scripted->server.requests(kAnswerPath).first());
    // Without the store nothing is attached; with one, even an empty one, the context object is
    // sent.
    QCOMPARE(body.contains("context"), withStore);
    if (withStore) {
        // Both keys always go along, as strings, even when the store holds nothing.
        const QJsonObject sent = body.value("context").toObject();
        QCOMPARE(sent, (QJsonObject{{"manualContext", sentManual}, {"resumeContext", QString()}}));
    }
}

void TestOpenAIChat::failedRequest_data() {
    // Rows cover an error line mid-stream, an HTTP 500 and a connection closed with no reply.
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QString>("message");

    QList<StreamPiece> broken =
        answerStream({QStringLiteral("The first "), QStringLiteral("half")}, 10, false);
    // The error line comes after two text fragments, and one more text line follows it; that last
    // line must never show.
    broken.append({"data: [ERROR: upstream model stopped]\n\n", 10});
    broken.append({answerDataLine(QStringLiteral("never shown")), 10});
    QTest::newRow("error line, then more text")
        << ScriptedReply::stream(broken) << QStringLiteral("The first half")
        << QStringLiteral("[ERROR: upstream model stopped]");
    // These failures happen before any text, so the answer stays empty and the message names the
    // cause.
    QTest::newRow("status 500") << ScriptedReply::text(500, "boom") << QString()
                                << QStringLiteral("Answer request failed: HTTP 500");
    QTest::newRow("dropped connection")
        << ScriptedReply::close() << QString()
        << QStringLiteral("No internet connection. Please check your network.");
}

void TestOpenAIChat::failedRequest() {
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, partial);
    QFETCH(QString, message);

    useScriptedServer();
    m_scripted->server.script(kAnswerPath, reply);
    LogCapture log;

    QCOMPARE(awaitTask(ask(QStringLiteral("Explain CAP"))), GenerationOutcome::Failed);
    // Text received before the failure stays as the answer.
    QCOMPARE(m_chat->answer(), partial);
    QVERIFY(!m_chat->isGenerating());
    QCOMPARE(m_chat->errorMessage(), std::optional(message));
    QVERIFY2(log.contains(QStringLiteral("❌ Error getting answer: ") + message),
             qPrintable(log.lines().join('\n')));
}

void TestOpenAIChat::imageWidthIsLimited_data() {
    // The width is capped at 1024 and the aspect ratio kept: 3000×1000 becomes 1024 ×
    // 1000·1024/3000 ≈ 341.3, shown as 341; 1025×1025 becomes 1024×1024; widths up to 1024 stay
    // unchanged, whatever the height.
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("wide screenshot halves") << QSize(2048, 1536) << QSize(1024, 768);
    QTest::newRow("tall narrow keeps its height") << QSize(800, 3000) << QSize(800, 3000);
    QTest::newRow("exactly 1024 wide") << QSize(1024, 640) << QSize(1024, 640);
    QTest::newRow("1025 wide shrinks") << QSize(1025, 1025) << QSize(1024, 1024);
    QTest::newRow("panorama rounds its height") << QSize(3000, 1000) << QSize(1024, 341);
    QTest::newRow("small never enlarged") << QSize(16, 9) << QSize(16, 9);
}

void TestOpenAIChat::imageWidthIsLimited() {
    QFETCH(QSize, source);
    QFETCH(QSize, expected);

    const auto encoded = OpenAIChat::imageToBase64(filledImage(source.width(), source.height()));
    QVERIFY(encoded.has_value());
    // The base64 text must be a single line.
    QVERIFY(!encoded->contains('\n'));
    const QByteArray bytes =
        QByteArray::fromBase64(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Every JPEG begins with these start-of-image marker bytes.
    QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
    const QImage decoded = decodeJpeg(*encoded);
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), expected);
}

void TestOpenAIChat::imageLogLineReportsSizes() {
    const QImage source = filledImage(2048, 1536, QImage::Format_ARGB32);
    LogCapture log;
    const auto encoded = OpenAIChat::imageToBase64(source);
    QVERIFY(encoded.has_value());
    const qint64 jpegBytes = QByteArray::fromBase64(encoded->toLatin1()).size();
    // 2048 × 1536 pixels of 4 bytes are 12 MiB uncompressed.
    QCOMPARE(source.sizeInBytes(), qsizetype(12 * 1048576));
    // The uncompressed size is shown rounded to whole MB, and the JPEG size as bytes / 1024 with
    // the remainder dropped.
    const QString expected = QStringLiteral("📸 Image compressed: ~12MB → %1KB").arg(jpegBytes / 1024);
    QVERIFY2(log.contains(expected), qPrintable(log.lines().join('\n')));
}

void TestOpenAIChat::transparentImageEncodes() {
    // A fully transparent premultiplied image still encodes to JPEG, which has no alpha, at its
    // own size.
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto encoded = OpenAIChat::imageToBase64(image);
    QVERIFY(encoded.has_value());
    QCOMPARE(decodeJpeg(*encoded).size(), QSize(300, 200));
}

void TestOpenAIChat::nullImageIsNotConverted() {
    LogCapture log;
    // A null image gives no value and logs the failure line.
    QVERIFY(!OpenAIChat::imageToBase64(QImage()).has_value());
    QVERIFY(log.contains(QStringLiteral("❌ Failed to convert image to JPEG")));
}

// The test class is declared in this source file, so its moc output is included right after.
ZAZ_TEST_GUI_MAIN(TestOpenAIChat)
#include "TestOpenAIChat.moc"
