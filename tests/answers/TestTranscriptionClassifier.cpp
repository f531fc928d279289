/*
 * Tests the transcription classifier at two levels: its pure helpers (prompt text, category names,
 * JSON round trip, the previous Q&A cut, shouldProcess) and whole classify calls. The classify
 * tests run against a live backend whose fake model streams scripted fragments, or against a
 * scripted HTTP backend that records the exact request and can return a status the real service
 * does not. initTestCase starts the live backend once for the whole run, and init builds a fresh
 * classifier on its client before each test. useScriptedServer swaps that classifier for one bound
 * to a scripted backend, and cleanup destroys the classifier before the backend it points to.
 * Every failure path is checked for the same fallback, newQuestion at confidence 0.5, and for the
 * log line that explains it.
 */
#include "answers/TranscriptionClassifier.h"
#include "backend/BackendAPIClient.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LiveBackend.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

using namespace zaz::test;

// Registers the enum with the meta-type system so addColumn and QFETCH can carry it as test data.
Q_DECLARE_METATYPE(TranscriptionCategory)

char* toString(TranscriptionCategory category) {
    return qstrdup(qPrintable(transcriptionCategoryName(category)));
}

namespace {

// Endpoint the classifier posts to on the scripted backend.
const QString kAnswerPath = QStringLiteral("/answer");

// A reply cut into fragments of a few characters, as a model streams it.
QStringList fragmentsOf(const QString& reply) {
    QStringList fragments;
    // Steps of 7: a 16-character reply becomes fragments of 7, 7 and 2, and an empty reply gives
    // no fragments at all.
    for (qsizetype at = 0; at < reply.size(); at += 7)
        fragments.append(reply.mid(at, 7));
    return fragments;
}

// Wraps a whole reply as a streamed answer, so the classifier must join fragments just as it does
// with the live model.
ScriptedReply scriptedReply(const QString& reply) {
    return ScriptedReply::stream(answerStream(fragmentsOf(reply)));
}

} // namespace

// Slots are run by QTest in declaration order, with init and cleanup around each test function and
// the _data slots feeding their rows.
class TestTranscriptionClassifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void systemPromptIsExact();
    void categoryNames_data();
    void categoryNames();
    void classificationJson();
    void previousEntryIsCut();
    void shouldProcess_data();
    void shouldProcess();

    // Through the real service and its (fake) model.
    void classifiesReplies_data();
    void classifiesReplies();
    void failedRequestDefaultsToNewQuestion_data();
    void failedRequestDefaultsToNewQuestion();
    void shortTextIsIgnoredWithoutRequest_data();
    void shortTextIsIgnoredWithoutRequest();
    void modelReceivesPromptAsItIs();
    void classificationsInParallel();

    // The exact request, and a reply the real service does not give.
    void sendsPlainPromptRequest();
    void refusedRequestDefaultsToNewQuestion();

private:
    // Points m_classifier at a freshly started scripted backend, replacing the live-backend
    // classifier made in init.
    void useScriptedServer();

    LiveBackend m_live;
    // Null unless useScriptedServer ran, and reset after each test.
    std::unique_ptr<ScriptedBackend> m_scripted;
    // Rebuilt for every test, so no state carries over from one call sequence to the next.
    std::unique_ptr<TranscriptionClassifier> m_classifier;
};

void TestTranscriptionClassifier::initTestCase() {
    const QString problem = m_live.start();
    // A non-empty problem string aborts the whole run, since every classify test needs the live
    // backend.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestTranscriptionClassifier::cleanupTestCase() {
    m_live.stop();
}

void TestTranscriptionClassifier::init() {
    m_live.beginTest();
    m_classifier = std::make_unique<TranscriptionClassifier>(m_live.client());
}

void TestTranscriptionClassifier::cleanup() {
    // The classifier goes first because it may hold a raw pointer to the scripted backend's
    // client.
    m_classifier.reset();
    m_scripted.reset();
}

void TestTranscriptionClassifier::useScriptedServer() {
    m_scripted = std::make_unique<ScriptedBackend>();
    QVERIFY(m_scripted->start());
    // client.get() hands over a raw pointer, so the scripted backend must outlive this classifier,
    // which the reset order in cleanup keeps.
    m_classifier = std::make_unique<TranscriptionClassifier>(m_scripted->client.get());
}

void TestTranscriptionClassifier::systemPromptIsExact() {
    const QString& prompt = TranscriptionClassifier::systemPrompt();
    // Pins the exact length and line count, so any edit to the prompt fails here; the checks below
    // pin particular passages.
    QCOMPARE(prompt.size(), 1967);
    QCOMPARE(prompt.count(QLatin1Char('\n')), 35);
    QVERIFY(prompt.startsWith(QStringLiteral(
        "You are a smart filter for interview transcriptions. Your job is to classify each transcription.\n\n"
        "Context matters:\n")));
    QVERIFY(
        prompt.contains(QStringLiteral("\n   Examples: \"Hmm\", \"Okay\", \"Good\", \"Yes\", \"I see\"")));
    QVERIFY(prompt.contains(QStringLiteral("\n             \"Makes sense\", \"Cool\", \"Nice\"")));
    QVERIFY(prompt.contains(QStringLiteral("Respond ONLY with valid JSON (no markdown, no explanation):\n"
                                           "{\"category\": \"ignore\", \"confidence\": 0.95}\n\n")));
    QVERIFY(prompt.endsWith(QStringLiteral(
        "Categories must be exactly: ignore, follow_up, clarification, new_question, topic_switch")));
}

// The model's snake_case spellings and the camelCase names both parse, but matching is exact:
// case, surrounding spaces, an unknown word or an empty string give no category. On unknown rows
// the category column is unused.
void TestTranscriptionClassifier::categoryNames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");
    QTest::addColumn<TranscriptionCategory>("category");

    QTest::newRow("ignore") << "ignore" << true << TranscriptionCategory::ignore;
    QTest::newRow("follow_up") << "follow_up" << true << TranscriptionCategory::followUp;
    QTest::newRow("followUp") << "followUp" << true << TranscriptionCategory::followUp;
    QTest::newRow("clarification") << "clarification" << true << TranscriptionCategory::clarification;
    QTest::newRow("new_question") << "new_question" << true << TranscriptionCategory::newQuestion;
    QTest::newRow("newQuestion") << "newQuestion" << true << TranscriptionCategory::newQuestion;
    QTest::newRow("topic_switch") << "topic_switch" << true << TranscriptionCategory::topicSwitch;
    QTest::newRow("topicSwitch") << "topicSwitch" << true << TranscriptionCategory::topicSwitch;
    QTest::newRow("other case") << "Ignore" << false << TranscriptionCategory::ignore;
    QTest::newRow("surrounding space") << " ignore" << false << TranscriptionCategory::ignore;
    QTest::newRow("unknown word") << "question" << false << TranscriptionCategory::ignore;
    QTest::newRow("empty") << "" << false << TranscriptionCategory::ignore;
}

void TestTranscriptionClassifier::categoryNames() {
    QFETCH(QString, text);
    QFETCH(bool, known);
    QFETCH(TranscriptionCategory, category);

    // Returns an optional that is empty for any unrecognised text.
    const auto parsed = transcriptionCategoryFromString(text);
    QCOMPARE(parsed.has_value(), known);
    if (known) {
        QCOMPARE(*parsed, category);
        // Written out, a category uses its own name, which reads back to the same category.
        const QString written = transcriptionCategoryName(category);
        // A written name is the camelCase form, never the snake_case one the model replies with.
        QVERIFY(!written.contains(QLatin1Char('_')));
        QCOMPARE(transcriptionCategoryFromString(written), std::optional(category));
    }
}

void TestTranscriptionClassifier::classificationJson() {
    // toJson writes the camelCase name, and fromJson reads it back to an equal value.
    const TranscriptionClassification value{TranscriptionCategory::topicSwitch, 0.42};
    const QJsonObject json = value.toJson();
    QCOMPARE(json.value("category").toString(), QStringLiteral("topicSwitch"));
    QCOMPARE(json.value("confidence").toDouble(), 0.42);
    QCOMPARE(TranscriptionClassification::fromJson(json), std::optional(value));

    // Extra keys are ignored rather than rejected.
    QJsonObject extra = json;
    extra.insert("reason", "ignored");
    QCOMPARE(TranscriptionClassification::fromJson(extra), std::optional(value));
    // fromJson also takes raw bytes; a non-object, a missing key or a category that is not a
    // string each give an empty optional.
    QVERIFY(!TranscriptionClassification::fromJson(QByteArray("[1, 2]")).has_value());
    QVERIFY(!TranscriptionClassification::fromJson(QByteArray(R"({"category": "ignore"})")).has_value());
    QVERIFY(!TranscriptionClassification::fromJson(QByteArray(R"({"confidence": 0.3})")).has_value());
    QVERIFY(!TranscriptionClassification::fromJson(QByteArray(R"({"category": 2, "confidence": 0.3})"))
                 .has_value());
}

void TestTranscriptionClassifier::previousEntryIsCut() {
    // 149 letters, then a letter written as two code points: the cut keeps it whole.
    const QString question =
        QString(149, QLatin1Char('q')) + QStringLiteral("e\u0301") + QStringLiteral("TAIL");
    // A 500-character answer whose first 200 are a's, so keeping exactly 200 leaves no z.
    const QString answer = QString(200, QLatin1Char('a')) + QString(300, QLatin1Char('z'));
    const QString prompt = TranscriptionClassifier::userPrompt(
        QStringLiteral("How so?"), TranscriptionClassifier::LastQA{question, answer});
    // The question keeps 150 letters, 149 q's plus é as one letter (151 code units), and drops
    // TAIL; the answer keeps its first 200 characters.
    const QString expected =
        QStringLiteral("Previous Q&A:\nQ: \"") + QString(149, QLatin1Char('q')) +
        QStringLiteral("e\u0301\"\nA: \"") + QString(200, QLatin1Char('a')) +
        QStringLiteral("\"\nCurrent transcription: \"How so?\"\n\nClassify this transcription.");
    QCOMPARE(prompt, expected);

    // Short previous texts go in unchanged, quotes, spaces and line breaks included.
    QCOMPARE(TranscriptionClassifier::userPrompt(
                 QStringLiteral("Why?"), TranscriptionClassifier::LastQA{QStringLiteral(" Say \"hi\" "),
                                                                         QStringLiteral("Line\nbreak")}),
             QStringLiteral("Previous Q&A:\nQ: \" Say \"hi\" \"\nA: \"Line\nbreak\"\nCurrent transcription: "
                            "\"Why?\"\n\nClassify this transcription."));
    // Without a previous entry the prompt starts with the transcription itself.
    QCOMPARE(TranscriptionClassifier::userPrompt(QStringLiteral("Hi"), std::nullopt),
             QStringLiteral("Current transcription: \"Hi\"\n\nClassify this transcription."));
}

// Only ignore is dropped; every other category goes on to be answered.
void TestTranscriptionClassifier::shouldProcess_data() {
    QTest::addColumn<TranscriptionCategory>("category");
    QTest::addColumn<bool>("processed");

    QTest::newRow("ignore") << TranscriptionCategory::ignore << false;
    QTest::newRow("followUp") << TranscriptionCategory::followUp << true;
    QTest::newRow("clarification") << TranscriptionCategory::clarification << true;
    QTest::newRow("newQuestion") << TranscriptionCategory::newQuestion << true;
    QTest::newRow("topicSwitch") << TranscriptionCategory::topicSwitch << true;
}

void TestTranscriptionClassifier::shouldProcess() {
    QFETCH(TranscriptionCategory, category);
    QFETCH(bool, processed);
    // The confidence plays no part in the decision; 0.99 is just a filler.
    QCOMPARE(TranscriptionClassifier::shouldProcess({category, 0.99}), processed);
}

// Accepted replies log the category's own name and the confidence with two decimals. Rejected ones
// fall back to newQuestion at 0.5 and log the reply text after fences and outer white space are
// removed, as the missing-confidence row shows.
void TestTranscriptionClassifier::classifiesReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<TranscriptionCategory>("category");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QString>("logLine");

    // The logged transcription is trimmed: classify receives two leading spaces and a trailing
    // line break.
    const QString accepted = QStringLiteral("📊 CLASSIFIER: 'Why is that?' → %1 (confidence: %2)");
    const QString rejected =
        QStringLiteral("❌ CLASSIFIER: Failed to decode JSON: %1, defaulting to new_question");

    // A fence tagged json is stripped before decoding.
    QTest::newRow("fenced json") << QStringLiteral(
                                        "```json\n{\"category\": \"follow_up\", \"confidence\": 0.9}\n```")
                                 << TranscriptionCategory::followUp << 0.9
                                 << accepted.arg("followUp", "0.90");
    QTest::newRow("plain ignore") << QStringLiteral("{\"category\": \"ignore\", \"confidence\": 0.95}")
                                  << TranscriptionCategory::ignore << 0.95 << accepted.arg("ignore", "0.95");
    // A bare fence with white space outside it also decodes; an integer confidence of 1 prints as
    // 1.00.
    QTest::newRow("bare fence, white space around")
        << QStringLiteral("  \n```\n{\"category\":\"topic_switch\",\"confidence\":1}\n```\n ")
        << TranscriptionCategory::topicSwitch << 1.0 << accepted.arg("topicSwitch", "1.00");
    QTest::newRow("own name, extra key")
        << QStringLiteral(
               "{\"category\": \"clarification\", \"confidence\": 0.333, \"why\": \"asks to expand\"}")
        << TranscriptionCategory::clarification << 0.333 << accepted.arg("clarification", "0.33");
    // Confidence is not clamped to 0..1; 1.5 is returned and logged as it came.
    QTest::newRow("confidence kept as given")
        << QStringLiteral("{\"category\": \"new_question\", \"confidence\": 1.5}")
        << TranscriptionCategory::newQuestion << 1.5 << accepted.arg("newQuestion", "1.50");

    QTest::newRow("unknown category") << QStringLiteral("{\"category\": \"question\", \"confidence\": 0.8}")
                                      << TranscriptionCategory::newQuestion << 0.5
                                      << rejected.arg("{\"category\": \"question\", \"confidence\": 0.8}");
    QTest::newRow("category in other case")
        << QStringLiteral("{\"category\": \"Ignore\", \"confidence\": 0.8}")
        << TranscriptionCategory::newQuestion << 0.5
        << rejected.arg("{\"category\": \"Ignore\", \"confidence\": 0.8}");
    QTest::newRow("missing confidence")
        << QStringLiteral("```json\n{\"category\": \"ignore\"}\n```") << TranscriptionCategory::newQuestion
        << 0.5 << rejected.arg("{\"category\": \"ignore\"}");
    QTest::newRow("confidence as text")
        << QStringLiteral("{\"category\": \"ignore\", \"confidence\": \"high\"}")
        << TranscriptionCategory::newQuestion << 0.5
        << rejected.arg("{\"category\": \"ignore\", \"confidence\": \"high\"}");
    // The whole cleaned reply must be JSON; no search is made for braces inside surrounding prose.
    QTest::newRow("prose before json")
        << QStringLiteral("Sure! Here is the classification: {\"category\": \"ignore\", \"confidence\": 0.9}")
        << TranscriptionCategory::newQuestion << 0.5
        << rejected.arg("Sure! Here is the classification: {\"category\": \"ignore\", \"confidence\": 0.9}");
    QTest::newRow("empty reply") << QString() << TranscriptionCategory::newQuestion << 0.5
                                 << rejected.arg(QString());
}

void TestTranscriptionClassifier::classifiesReplies() {
    QFETCH(QString, reply);
    QFETCH(TranscriptionCategory, category);
    QFETCH(double, confidence);
    QFETCH(QString, logLine);

    // The reply arrives in 7-character pieces, so the classifier has to gather the whole stream
    // before decoding it.
    m_live.model().setFragments(fragmentsOf(reply));
    LogCapture log;
    // The previous Q&A is short enough to go in uncut.
    const TranscriptionClassification result = awaitTask(m_classifier->classify(
        QStringLiteral("  Why is that?\n"),
        TranscriptionClassifier::LastQA{QStringLiteral("Which database?"), QStringLiteral("PostgreSQL.")}));

    QCOMPARE(result.category, category);
    QCOMPARE(result.confidence, confidence);
    // On failure, prints every captured line so the mismatch can be seen.
    QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
    // Exactly one request reaches the fake model, so a failed decode is not retried.
    QCOMPARE(m_live.model().requests(QStringLiteral("/chat/completions")).size(), 1);
}

void TestTranscriptionClassifier::failedRequestDefaultsToNewQuestion_data() {
    // Two ways the model request can fail: an HTTP error status or a stream cut midway.
    QTest::addColumn<bool>("modelRefuses");

    QTest::newRow("model answers with an error status") << true;
    QTest::newRow("model drops the reply midway") << false;
}

void TestTranscriptionClassifier::failedRequestDefaultsToNewQuestion() {
    QFETCH(bool, modelRefuses);

    if (modelRefuses)
        m_live.model().setErrorReply(503, R"({"error":{"message":"overloaded"}})");
    else
        m_live.model().setScript(
            {FakeModelServer::fragment(QStringLiteral("{\"category\": ")), FakeModelServer::fail(20)});
    LogCapture log;
    const TranscriptionClassification result =
        awaitTask(m_classifier->classify(QStringLiteral("Tell me about Kafka")));

    // Either failure still yields a result that shouldProcess accepts, so the transcription is
    // answered as a new question.
    QCOMPARE(result.category, TranscriptionCategory::newQuestion);
    QCOMPARE(result.confidence, 0.5);
    QVERIFY(TranscriptionClassifier::shouldProcess(result));
    // Both failures produce exactly one error line, its message in brackets, and never the success
    // line.
    const QStringList lines = log.lines().filter(QStringLiteral("❌ CLASSIFIER: Error: [ERROR:"));
    QVERIFY2(lines.size() == 1, qPrintable(log.lines().join('\n')));
    QVERIFY(lines.first().endsWith(QStringLiteral("], defaulting to new_question")));
    QVERIFY(!log.anyContains(QStringLiteral("📊 CLASSIFIER:")));
}

// Text that trims to fewer than two letters is ignored; the emoji row counts four code units as
// one letter, while "Hi" in a later test is long enough to be sent.
void TestTranscriptionClassifier::shortTextIsIgnoredWithoutRequest_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("one letter") << QStringLiteral("a");
    QTest::newRow("spaces") << QStringLiteral("   ");
    QTest::newRow("empty") << QString();
    QTest::newRow("letter in white space") << QStringLiteral(" \n\tb \r\n");
    QTest::newRow("one emoji of several code points") << QStringLiteral("👍🏽");
}

void TestTranscriptionClassifier::shortTextIsIgnoredWithoutRequest() {
    QFETCH(QString, text);

    // A model reply that would give newQuestion, so getting ignore proves the model was never
    // asked.
    m_live.model().setFragments({QStringLiteral("{\"category\": \"new_question\", \"confidence\": 1}")});
    LogCapture log;
    const TranscriptionClassification result = awaitTask(m_classifier->classify(text));

    // The short-text result is ignore with full confidence 1.0.
    QCOMPARE(result, (TranscriptionClassification{TranscriptionCategory::ignore, 1.0}));
    QVERIFY(!TranscriptionClassifier::shouldProcess(result));
    QVERIFY(log.contains(QStringLiteral("📊 CLASSIFIER: Empty/too short → ignore")));
    QVERIFY(!log.anyContains(QStringLiteral("📤 Sending streaming answer request")));
    // No request of any kind reaches the fake model.
    QCOMPARE(m_live.model().requests().size(), 0);
}

// The text is trimmed before it is logged and prompted; two letters are enough to be sent.
void TestTranscriptionClassifier::modelReceivesPromptAsItIs() {
    m_live.model().setFragments({QStringLiteral("{\"category\": \"new_question\", \"confidence\": 0.7}")});
    LogCapture log;
    const TranscriptionClassification result = awaitTask(m_classifier->classify(QStringLiteral(" Hi ")));
    QCOMPARE(result, (TranscriptionClassification{TranscriptionCategory::newQuestion, 0.7}));
    QVERIFY(log.contains(QStringLiteral("📊 CLASSIFIER: 'Hi' → newQuestion (confidence: 0.70)")));

    // The whole prompt is the model's one message; nothing of an interview answer is added.
    const QJsonArray messages = m_live.lastMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().toObject().value("role").toString(), QStringLiteral("user"));
    // The system prompt and the user prompt, joined by a blank line, form a single user message.
    QCOMPARE(messages.first().toObject().value("content").toString(),
             TranscriptionClassifier::systemPrompt() +
                 QStringLiteral("\n\nCurrent transcription: \"Hi\"\n\nClassify this transcription."));
}

// Both calls start before either is awaited, so their streams overlap; the fake model replays the
// same script to each, with its later fragments delayed.
void TestTranscriptionClassifier::classificationsInParallel() {
    // Every call collects its own reply: two at once do not mix their fragments.
    m_live.model().setScript({FakeModelServer::fragment(QStringLiteral("{\"category\": ")),
                              FakeModelServer::fragment(QStringLiteral("\"follow_up\", "), 100),
                              FakeModelServer::fragment(QStringLiteral("\"confidence\": 0.6}"), 100)});
    auto first = m_classifier->classify(QStringLiteral("And the second one?"));
    auto second = m_classifier->classify(QStringLiteral("Why?"));
    const TranscriptionClassification expected{TranscriptionCategory::followUp, 0.6};
    QCOMPARE(awaitTask(std::move(first)), expected);
    QCOMPARE(awaitTask(std::move(second)), expected);
    // Two calls make two separate model requests, with nothing shared or cached.
    QCOMPARE(m_live.model().requests(QStringLiteral("/chat/completions")).size(), 2);
}

// Checks the answer request body field by field on the scripted backend.
void TestTranscriptionClassifier::sendsPlainPromptRequest() {
    useScriptedServer();
    m_scripted->server.script(
        kAnswerPath, scriptedReply(QStringLiteral("{\"category\": \"follow_up\", \"confidence\": 0.8}")));
    const QString answer = QString(500, QLatin1Char('x'));
    const TranscriptionClassifier::LastQA lastQA{QStringLiteral("What happened?"), answer};
    const TranscriptionClassification result =
        awaitTask(m_classifier->classify(QStringLiteral("And then?"), lastQA));
    QCOMPARE(result, (TranscriptionClassification{TranscriptionCategory::followUp, 0.8}));

    QCOMPARE(m_scripted->server.count(kAnswerPath), 1);
    const RecordedRequest request = m_scripted->server.requests(kAnswerPath).first();
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString question = body.value("question").toString();
    // The question field carries the whole prompt: system prompt, blank line, user prompt.
    QCOMPARE(question, TranscriptionClassifier::systemPrompt() + QStringLiteral("\n\n") +
                           TranscriptionClassifier::userPrompt(QStringLiteral("And then?"), lastQA));
    // Only the first 200 characters of a 500-character answer go along.
    QVERIFY(
        question.contains(QStringLiteral("A: \"") + QString(200, QLatin1Char('x')) + QStringLiteral("\"\n")));
    QVERIFY(!question.contains(QString(201, QLatin1Char('x'))));
    // Defaults opposite to the expected values, true and "?", make a missing key fail instead of
    // passing by default.
    QCOMPARE(body.value("is_coding_mode").toBool(true), false);
    QCOMPARE(body.value("is_introduction").toBool(true), false);
    QCOMPARE(body.value("interview_canon").toString(QStringLiteral("?")), QString());
    QCOMPARE(body.value("recent_context").toString(QStringLiteral("?")), QString());
    QCOMPARE(body.value("project_context").toString(QStringLiteral("?")), QString());
    QCOMPARE(body.value("coding_language").toString(), QStringLiteral("Python"));
    // These keys must not be sent at all, not even empty.
    for (const char* absent : {"context", "settings_resume_text", "settings_name", "images"})
        QVERIFY2(!body.contains(QLatin1String(absent)), absent);
    // The classifier has no key of its own: it goes with the signed-in user's token.
    QCOMPARE(request.header("authorization"), "Bearer " + m_live.token().toUtf8());
}

void TestTranscriptionClassifier::refusedRequestDefaultsToNewQuestion() {
    useScriptedServer();
    // Plain-text 500 reply from the answer endpoint.
    m_scripted->server.script(kAnswerPath, ScriptedReply::text(500, "upstream down"));
    LogCapture log;
    const TranscriptionClassification result =
        awaitTask(m_classifier->classify(QStringLiteral("Tell me about Kafka")));

    QCOMPARE(result, (TranscriptionClassification{TranscriptionCategory::newQuestion, 0.5}));
    // This failure is logged through the answer request's own message, with the status number, not
    // the bracketed form seen with the live model.
    QVERIFY2(log.contains(QStringLiteral(
                 "❌ CLASSIFIER: Error: Answer request failed: HTTP 500, defaulting to new_question")),
             qPrintable(log.lines().join('\n')));
}

// Expands to the test's main function; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
ZAZ_TEST_MAIN(TestTranscriptionClassifier)
#include "TestTranscriptionClassifier.moc"
