// The service's language model from the outside: a model server found on this machine by itself,
// answers of model servers that are no model list, and what /health says about model and speech.

#include "tests/server/ServerFixture.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestMain.h"

#include <QTcpServer>
#include <QTest>

using namespace zaz::test;

namespace {

// Builds the JSON body posted to /answer: the question text plus a fixed coding language of
// Python. Every test here that streams an answer sends it.
QJsonObject answerBody(const QString& question) {
    return {{QStringLiteral("question"), question},
            {QStringLiteral("coding_language"), QStringLiteral("Python")}};
}

// A loopback port nothing listens on.
QString closedAddress() {
    // The probe binds a free loopback port chosen by the system and releases it when it is
    // destroyed at return. The URL therefore names a port that nothing serves, so autodetection
    // has to pass over it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
}

} // namespace

// Each slot starts the service once with its own environment, and cleanup stops it again. Because
// of that, no setting carries over from one slot to the next. The fake model server is shared by
// all slots and is reset before each one.
class TestServerModels : public QObject {
    Q_OBJECT

    FakeModelServer m_model;
    // The signed-in service provides a client and a token, which the /answer streams below use.
    SignedInService m_service;

    // The argument list is empty, so only environment variables decide how the service finds its
    // language model.
    bool start(const EnvList& environment) { return m_service.start({}, environment); }
    // Reads /health without a token and parses the JSON body.
    QJsonObject health() { return m_service.client->get(QStringLiteral("/health")).json(); }

private slots:
    // The fake model server listens once for the whole class, so its baseUrl stays the same in
    // every test.
    void initTestCase() { QVERIFY(m_model.listen()); }
    // Runs before every test. It clears the fake server's recorded requests, then sets a valid
    // one-model list and two answer fragments. A test then changes only what it checks.
    void init() {
        m_model.reset();
        m_model.setModelsReply(200, R"({"object":"list","data":[{"id":"fake-model","object":"model"}]})");
        // Together the two fragments read "Found and answering", the text compared in
        // modelServerOnThisMachineIsFound.
        m_model.setFragments({QStringLiteral("Found "), QStringLiteral("and answering")});
    }
    // If the service does not stop, the test fails even when its own checks passed.
    void cleanup() { QVERIFY(m_service.stop()); }

    // Nothing configured: the first address that lists a model is used, and only that one hears
    // about the interview; the key meant for a configured model server never goes to it.
    void modelServerOnThisMachineIsFound() {
        // The autodetect value lists two addresses separated by a comma and a space, with the
        // closed one first. This shows that an address that fails is skipped and the next one is
        // tried. The API key is set only to prove that it is withheld from a server found this
        // way.
        QVERIFY(start({{QStringLiteral("ZAZ_LLM_AUTODETECT"),
                        closedAddress() + QStringLiteral(", ") + m_model.baseUrl()},
                       {QStringLiteral("ZAZ_LLM_API_KEY"), QStringLiteral("key-for-elsewhere")}}));
        // The log line names both the model id taken from the fake list and the address it came
        // from.
        QVERIFY(m_service.server->log().contains("language model: found fake-model at " +
                                                 m_model.baseUrl().toUtf8()));
        const QJsonObject model = health().value(QStringLiteral("model")).toObject();
        QCOMPARE(model.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(model.value(QStringLiteral("url")).toString(), m_model.baseUrl());
        QCOMPARE(model.value(QStringLiteral("name")).toString(), QStringLiteral("fake-model"));

        // Streams an answer with the fixture's access token, so the request passes sign-in and
        // reaches the model.
        const StreamReply answer = m_service.client->stream(
            QStringLiteral("/answer"), answerBody(QStringLiteral("Hi?")), m_service.token);
        // "[DONE]" as the end marker means the stream finished without an error.
        QCOMPARE(answer.end, QStringLiteral("[DONE]"));
        QCOMPARE(answer.text(), QStringLiteral("Found and answering"));
        // Exactly one chat request reached the fake server: the answer went once, to the found
        // address, with the listed model name.
        const auto chats = m_model.requests(QStringLiteral("/chat/completions"));
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().json().value(QStringLiteral("model")).toString(),
                 QStringLiteral("fake-model"));
        QVERIFY(!chats.first().headers.contains("authorization"));
    }

    // With ZAZ_LLM_MODEL set, health reports that name instead of "fake-model" from the fake list.
    void modelAskedForIsUsed() {
        QVERIFY(start({{QStringLiteral("ZAZ_LLM_AUTODETECT"), m_model.baseUrl()},
                       {QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("llama3.1:8b")}}));
        QCOMPARE(health().value(QStringLiteral("model")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("llama3.1:8b"));
    }

    // A model server that answers /models with something else is passed over with a clear line in
    // the log; answers then say there is no model.
    void whatIsNoModelList_data() {
        // Each row gives the status code and body /models answers with, plus a piece of text that
        // must then appear in the service log.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("a web page")
            << 200 << QByteArray("<html><body>It works!</body></html>")
            << QByteArray(
                   "is not a usable model server: /models answered with something other than a model list");
        QTest::newRow("data not a list")
            << 200 << QByteArray(R"({"data":{"id":"x"}})") << QByteArray("something other than a model list");
        QTest::newRow("not found") << 404 << QByteArray("{}") << QByteArray("/models answered HTTP 404");
        QTest::newRow("no models") << 200 << QByteArray(R"({"object":"list","data":[]})")
                                   << QByteArray("lists no models");
        // One id is a number, one is an empty string, and one entry is not an object at all. None
        // counts as a model name, so the list counts as empty.
        QTest::newRow("ids that are no names")
            << 200 << QByteArray(R"({"data":[{"id":7},{"id":""},"x"]})") << QByteArray("lists no models");
        // 2 << 20 is 2,097,152 'a' characters in a single id, which makes the body just over two
        // megabytes. This row expects a "longer than" message.
        QTest::newRow("two megabytes")
            << 200 << (QByteArray(R"({"data":[{"id":")") + QByteArray(2 << 20, 'a') + "\"}]}")
            << QByteArray("longer than");
    }
    void whatIsNoModelList() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, logged);
        // Replaces init's valid list before the service starts, because the model is looked for
        // during start.
        m_model.setModelsReply(status, body);
        QVERIFY(start({{QStringLiteral("ZAZ_LLM_AUTODETECT"), m_model.baseUrl()}}));
        // If the check fails, the whole log is printed so the actual message can be seen.
        QVERIFY2(m_service.server->log().contains(logged), m_service.server->log().constData());
        QVERIFY(m_service.server->log().contains("language model: none found; answers need one"));
        // Health holds only {"status":"none"}, with no url or name.
        QCOMPARE(health().value(QStringLiteral("model")).toObject(),
                 (QJsonObject{{QStringLiteral("status"), QStringLiteral("none")}}));
        const StreamReply answer = m_service.client->stream(
            QStringLiteral("/answer"), answerBody(QStringLiteral("Hi?")), m_service.token);
        // The answer stream still opens, but it ends with this error marker instead of "[DONE]".
        QCOMPARE(answer.end, QStringLiteral("[ERROR: no language model is configured on the server]"));
        // No chat request reached the fake server, so the failed address was not used for answers
        // either.
        QCOMPARE(m_model.requests(QStringLiteral("/chat/completions")).size(), 0);
    }

    void lookingTurnedOff() {
        // "0" turns looking off, and the log line names the variable and value that did it.
        QVERIFY(start({{QStringLiteral("ZAZ_LLM_AUTODETECT"), QStringLiteral("0")}}));
        QVERIFY(m_service.server->log().contains("not looked for (ZAZ_LLM_AUTODETECT=0)"));
        QCOMPARE(
            health().value(QStringLiteral("model")).toObject().value(QStringLiteral("status")).toString(),
            QStringLiteral("none"));
        // requests() without a path counts requests to any path. Zero means not even /models was
        // asked.
        QCOMPARE(m_model.requests().size(), 0);
    }

    // /health says which model and speech engine are in use, and nothing secret.
    void healthNamesModelAndSpeech() {
        // ZAZ_LLM_URL names the model server directly, and the key is set so that its absence from
        // the body can be checked.
        QVERIFY(start({{QStringLiteral("ZAZ_LLM_URL"), m_model.baseUrl()},
                       {QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("test-model")},
                       {QStringLiteral("ZAZ_LLM_API_KEY"), QStringLiteral("sk-very-secret")}}));
        const HttpReply reply = m_service.client->get(QStringLiteral("/health"));
        QCOMPARE(reply.status, 200);
        const QJsonObject body = reply.json();
        QCOMPARE(body.value(QStringLiteral("status")).toString(), QStringLiteral("healthy"));
        QCOMPARE(body.value(QStringLiteral("model")).toObject(),
                 (QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                              {QStringLiteral("url"), m_model.baseUrl()},
                              {QStringLiteral("name"), QStringLiteral("test-model")}}));
        QCOMPARE(body.value(QStringLiteral("speech")).toObject(),
                 (QJsonObject{{QStringLiteral("engine"), QStringLiteral("pocketsphinx")},
                              {QStringLiteral("status"), QStringLiteral("ok")}}));
        // The raw body is searched, not only the parsed fields, so the key cannot hide in any
        // field.
        QVERIFY(!reply.body.contains("sk-very-secret"));
        QCOMPARE(m_model.requests(QStringLiteral("/models")).size(),
                 0); // a configured model is not looked for
    }
};

ZAZ_TEST_MAIN(TestServerModels)
#include "TestServerModels.moc"
