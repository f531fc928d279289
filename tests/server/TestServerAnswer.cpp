/*
 * Tests the /answer streaming endpoint of a server process that runs against a FakeModelServer,
 * which records each upstream request and plays back scripted replies. init() resets the fake
 * model and calls restart(), which starts a new server pointed at the fake and signs up to get
 * m_token. cleanup() drops the client and expects stop() to return 0. Each test scripts the model,
 * streams a request through ServerClient, then checks the event lines the client got and what the
 * model was sent. Failures after streaming starts must appear as one in-band error line under
 * status 200, while bad tokens and bodies are refused before the model is contacted.
 */
#include "tests/server/ServerFixture.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

using namespace zaz::test;

namespace {

// What the desktop client sends for an ordinary call: the seven fixed keys.
QJsonObject answerBody(const QString& question) {
    // Mirrors a plain call: both flags false, the three context strings empty and the coding
    // language set, so each test can switch on one field at a time.
    return {{QStringLiteral("question"), question},
            {QStringLiteral("is_coding_mode"), false},
            {QStringLiteral("is_introduction"), false},
            {QStringLiteral("interview_canon"), QString()},
            {QStringLiteral("recent_context"), QString()},
            {QStringLiteral("project_context"), QString()},
            {QStringLiteral("coding_language"), QStringLiteral("Python")}};
}

// Returns the messages array of a recorded upstream request, or an empty array when the JSON has
// no such key.
QJsonArray messagesOf(const FakeModelServer::Recorded& request) {
    return request.json().value(QStringLiteral("messages")).toArray();
}

// Returns the content of the first message whose role is system, or an empty string when there is
// none, as when no flag or context asks for a system prompt.
QString systemText(const FakeModelServer::Recorded& request) {
    const QJsonArray messages = messagesOf(request);
    for (const auto& message : messages) {
        if (message.toObject().value(QStringLiteral("role")).toString() == QLatin1String("system"))
            return message.toObject().value(QStringLiteral("content")).toString();
    }
    return {};
}

} // namespace

// m_model listens once for the whole case; the server, client and token are replaced before every
// test by init().
class TestServerAnswer : public QObject {
    Q_OBJECT

private slots:
    // The fake model must be listening before any init(), because every server started by
    // restart() is pointed at its baseUrl().
    void initTestCase() { QVERIFY(m_model.listen()); }

    void init() {
        // Clears the scripts and recordings of the previous test, so checks such as
        // requests().size() count only this test's calls.
        m_model.reset();
        // Default script of one fragment, so tests that only inspect the upstream request still
        // get a complete stream.
        m_model.setFragments({QStringLiteral("Hello")});
        restart({});
    }

    // The client goes before the server is stopped; tests that stop the server themselves reset
    // m_server, which makes the stop check here skip.
    void cleanup() {
        m_client.reset();
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        m_server.reset();
    }

    // The fragments hold non-ASCII text, a newline, quotes and a backslash, so the relay has to
    // escape each one into a single JSON string per data line; an unescaped newline would split a
    // fragment across lines, and the loop below would catch it.
    void streamsFragmentsInOrderThenDone() {
        m_model.setFragments({QStringLiteral("Hel"), QStringLiteral("lo"),
                              QStringLiteral(", wörld\nline two"), QStringLiteral(" \"quoted\" \\ done")},
                             30);
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("Hi?")), m_token);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.contentType.startsWith(QLatin1String("text/event-stream")));
        QCOMPARE(reply.fragments,
                 QStringList({QStringLiteral("Hel"), QStringLiteral("lo"),
                              QStringLiteral(", wörld\nline two"), QStringLiteral(" \"quoted\" \\ done")}));
        QCOMPARE(reply.end, QStringLiteral("[DONE]"));
        // Every data line is one JSON string or the end marker.
        for (const QString& line : reply.lines) {
            if (line.startsWith(QLatin1String("data: ")) && line != QLatin1String("data: [DONE]"))
                QVERIFY2(line.startsWith(QLatin1String("data: \"")) && line.endsWith(QLatin1Char('"')),
                         qPrintable(line));
        }
    }

    void fragmentLeavesBeforeTheModelIsDone() {
        // The model says one thing and then waits: the fragment must already be out.
        m_model.setScript(
            {FakeModelServer::fragment(QStringLiteral("early")), FakeModelServer::finish(3000)});
        int upstreamOpenWhenFirstArrived = -1;
        QString firstLine;
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token, 10000, 1);
        // This is read right after the client returned, while the model is still inside
        // finish(3000); a count of 1 shows the fragment was relayed before the upstream stream
        // ended.
        upstreamOpenWhenFirstArrived = m_model.openStreams();
        firstLine = reply.lines.value(0);
        QCOMPARE(firstLine, QStringLiteral("data: \"early\""));
        QCOMPARE(upstreamOpenWhenFirstArrived, 1);
    }

    // The key must reach the model as a Bearer header, yet never appear in the server's log.
    void upstreamGetsModelKeyAndStreamFlag() {
        restart({{QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("tiny-model")},
                 {QStringLiteral("ZAZ_LLM_API_KEY"), QStringLiteral("sk-test-key-123")}});
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QCOMPARE(reply.end, QStringLiteral("[DONE]"));
        const auto requests = m_model.requests(QStringLiteral("/chat/completions"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("POST"));
        // requests() matched on the /chat/completions suffix, and the full path shows the /v1
        // prefix is kept.
        QCOMPARE(requests[0].path, QStringLiteral("/v1/chat/completions"));
        QCOMPARE(requests[0].headers.value("authorization"), QByteArray("Bearer sk-test-key-123"));
        QCOMPARE(requests[0].json().value(QStringLiteral("model")).toString(), QStringLiteral("tiny-model"));
        QCOMPARE(requests[0].json().value(QStringLiteral("stream")).toBool(), true);
        // The server is stopped before its log is read, and m_server is reset so that cleanup()
        // does not stop it a second time.
        QCOMPARE(m_server->stop(), 0);
        QVERIFY(!m_server->log().contains("sk-test-key-123"));
        m_server.reset();
    }

    // With every flag false and every context empty, no system message is built, so the prompt
    // goes to the model unchanged as the only user message, even when it reads like an
    // instruction.
    void completePromptIsPassedThrough() {
        const QString prompt =
            QStringLiteral("Classify this text and reply with a single JSON object: {\"x\": 1}");
        m_client->stream(QStringLiteral("/answer"), answerBody(prompt), m_token);
        // A caller that leaves out even the fixed keys gets the same.
        m_client->stream(QStringLiteral("/answer"), {{QStringLiteral("question"), prompt}}, m_token);
        const auto requests = m_model.requests(QStringLiteral("/chat/completions"));
        QCOMPARE(requests.size(), 2);
        for (const auto& request : requests) {
            const QJsonArray expected{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                  {QStringLiteral("content"), prompt}}};
            QCOMPARE(messagesOf(request), expected);
        }
    }

    // Each row sets one key on top of answerBody() and lists text that must then appear in the
    // system message. In the empty-name row, the key being present is enough to bring in the
    // first-person wording. With coding mode off, a different coding_language only brings that
    // same wording.
    void interviewPromptCarriesTheContext_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("systemContains");
        QTest::newRow("resume text") << "settings_resume_text"
                                     << QJsonValue(QStringLiteral("Built the Quokka billing system"))
                                     << QStringList{QStringLiteral("Built the Quokka billing system"),
                                                    QStringLiteral("first person")};
        QTest::newRow("name") << "settings_name" << QJsonValue(QStringLiteral("Ada Lovelace"))
                              << QStringList{QStringLiteral("Ada Lovelace")};
        QTest::newRow("empty name still counts as given")
            << "settings_name" << QJsonValue(QString()) << QStringList{QStringLiteral("first person")};
        QTest::newRow("context")
            << "context"
            << QJsonValue(QJsonObject{{QStringLiteral("resumeContext"), QStringLiteral("Led team Falcon")},
                                      {QStringLiteral("manualContext"), QStringLiteral("Prefers Go")}})
            << QStringList{QStringLiteral("Led team Falcon"), QStringLiteral("Prefers Go")};
        QTest::newRow("canon") << "interview_canon"
                               << QJsonValue(QStringLiteral("I have 7 years of experience"))
                               << QStringList{QStringLiteral("I have 7 years of experience")};
        QTest::newRow("recent context")
            << "recent_context" << QJsonValue(QStringLiteral("Answer #1 was about caching"))
            << QStringList{QStringLiteral("Answer #1 was about caching")};
        QTest::newRow("project context")
            << "project_context" << QJsonValue(QStringLiteral("PROJECT CONSISTENCY (MANDATORY)"))
            << QStringList{QStringLiteral("PROJECT CONSISTENCY (MANDATORY)")};
        QTest::newRow("coding mode") << "is_coding_mode" << QJsonValue(true)
                                     << QStringList{QStringLiteral("Python"), QStringLiteral("```python")};
        QTest::newRow("introduction")
            << "is_introduction" << QJsonValue(true) << QStringList{QStringLiteral("introduce yourself")};
        QTest::newRow("other coding language") << "coding_language" << QJsonValue(QStringLiteral("Rust"))
                                               << QStringList{QStringLiteral("first person")};
    }
    void interviewPromptCarriesTheContext() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, systemContains);
        QJsonObject body = answerBody(QStringLiteral("Tell me about a hard bug."));
        // insert() replaces the base value for keys that answerBody() already sets, such as
        // is_coding_mode.
        body.insert(key, value);
        const StreamReply reply = m_client->stream(QStringLiteral("/answer"), body, m_token);
        QCOMPARE(reply.end, QStringLiteral("[DONE]"));
        const auto requests = m_model.requests(QStringLiteral("/chat/completions"));
        QCOMPARE(requests.size(), 1);
        const QString system = systemText(requests[0]);
        for (const QString& part : systemContains)
            QVERIFY2(system.contains(part), qPrintable(QStringLiteral("missing: ") + part));
        const QJsonArray messages = messagesOf(requests[0]);
        // The question stays the last message, after any system text.
        QCOMPARE(messages.last().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("Tell me about a hard bug."));
    }

    // coding_language sets both the language named in the instructions and the code-fence tag: C++
    // gives cpp here, as Python gave python in the data rows.
    void codingModeUsesTheAskedLanguage() {
        QJsonObject body = answerBody(QStringLiteral("Reverse a linked list."));
        body.insert(QStringLiteral("is_coding_mode"), true);
        body.insert(QStringLiteral("coding_language"), QStringLiteral("C++"));
        m_client->stream(QStringLiteral("/answer"), body, m_token);
        const QString system = systemText(m_model.requests(QStringLiteral("/chat/completions")).value(0));
        QVERIFY(system.contains(QStringLiteral("complete, working solution in C++")));
        QVERIFY(system.contains(QStringLiteral("```cpp")));
    }

    void imagesGoAsJpegParts() {
        // The Base64 text of a short byte string; the test only checks that it is passed on inside
        // a data URL labelled image/jpeg.
        const QString jpeg = QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0 fake jpeg").toBase64());
        QJsonObject body = answerBody(QStringLiteral("What does this code do?"));
        body.insert(QStringLiteral("images"), QJsonArray{jpeg, jpeg});
        const StreamReply reply = m_client->stream(QStringLiteral("/answer"), body, m_token);
        QCOMPARE(reply.end, QStringLiteral("[DONE]"));
        const QJsonArray messages =
            messagesOf(m_model.requests(QStringLiteral("/chat/completions")).value(0));
        const QJsonArray parts = messages.last().toObject().value(QStringLiteral("content")).toArray();
        // Two images give three parts: the question's text first, then one image_url part per
        // image in order. Only the first image part is checked in detail.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("What does this code do?"));
        QCOMPARE(parts[1].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("image_url"));
        QCOMPARE(parts[1]
                     .toObject()
                     .value(QStringLiteral("image_url"))
                     .toObject()
                     .value(QStringLiteral("url"))
                     .toString(),
                 QStringLiteral("data:image/jpeg;base64,") + jpeg);
    }

    // Status 200 and the headers are already out once fragments flow, so a later failure can only
    // be reported in-band, as exactly one error line after the partial text.
    void failureMidStreamEndsWithErrorLine() {
        m_model.setScript({FakeModelServer::fragment(QStringLiteral("Par")),
                           FakeModelServer::fragment(QStringLiteral("tial")), FakeModelServer::fail(50)});
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.fragments, QStringList({QStringLiteral("Par"), QStringLiteral("tial")}));
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
        QCOMPARE(reply.lines.filter(QStringLiteral("[ERROR:")).size(), 1);

        // The service keeps serving.
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
        // The same server process, after the failure, must stream a new script normally.
        m_model.setFragments({QStringLiteral("fine again")});
        QCOMPARE(m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token).text(),
                 QStringLiteral("fine again"));
    }

    void stalledModelIsGivenUp() {
        // The upstream timeout is lowered to 2 on the command line. The stalled model then sends
        // nothing, so the server, not the client's own timeout (timedOut stays false), must end
        // the stream.
        restart({}, {QStringLiteral("--upstream-timeout"), QStringLiteral("2")});
        m_model.setScript({FakeModelServer::fragment(QStringLiteral("Thinking")), FakeModelServer::stall()});
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QVERIFY(!reply.timedOut);
        QCOMPARE(reply.fragments, QStringList{QStringLiteral("Thinking")});
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
        // Keep-alive comments went out while waiting, and the model connection was closed.
        QVERIFY(!reply.lines.filter(QRegularExpression(QStringLiteral("^:"))).isEmpty());
        // The server must also close its model connection, which the fake counts as abandoned.
        // This is polled because the close may come just after the reply ended.
        QTRY_COMPARE_WITH_TIMEOUT(m_model.abandonedStreams(), 1, 10000);
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
    }

    // The second fragment comes after a long pause. That pause brings keep-alive comments but
    // stays under the server's default upstream timeout, so the stream still ends with [DONE].
    void longPauseSendsKeepAlivesAndContinues() {
        m_model.setScript({FakeModelServer::fragment(QStringLiteral("one")),
                           FakeModelServer::fragment(QStringLiteral("two"), 2500)});
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QCOMPARE(reply.fragments, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(reply.end, QStringLiteral("[DONE]"));
        QVERIFY(!reply.lines.filter(QRegularExpression(QStringLiteral("^:"))).isEmpty());
    }

    // 100 scripted fragments keep the model busy. The client stops after the first fragment, and
    // the server must then cancel its model request, which shows as one abandoned stream within 8
    // seconds.
    void clientLeavingCancelsTheModel() {
        QList<FakeModelServer::Step> steps;
        for (int i = 0; i < 100; ++i)
            steps.append(FakeModelServer::fragment(QStringLiteral("word "), 100));
        m_model.setScript(steps);
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token, 10000, 1);
        QCOMPARE(reply.fragments.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_model.abandonedStreams(), 1, 8000);
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
    }

    void modelNotConfigured() {
        // An empty value makes restart() drop ZAZ_LLM_URL altogether, so the server starts with no
        // model URL.
        restart({{QStringLiteral("ZAZ_LLM_URL"), QString()}});
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.fragments.isEmpty());
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
        QVERIFY(reply.end.contains(QStringLiteral("no language model")));
        // The error line is the only data line: no fragment comes before it and no [DONE] follows
        // it.
        QCOMPARE(reply.lines.filter(QStringLiteral("data: ")).size(), 1);
    }

    // A JSON error.message is passed on as the reason; for other bodies, the reason must name the
    // status number instead.
    void modelErrorsBecomeErrorLines_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("500 with message")
            << 500 << QByteArray("{\"error\":{\"message\":\"model overloaded\"}}") << "model overloaded";
        QTest::newRow("429 plain") << 429 << QByteArray("slow down") << "429";
        QTest::newRow("404") << 404 << QByteArray("{}") << "404";
    }
    void modelErrorsBecomeErrorLines() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reasonPart);
        m_model.setErrorReply(status, body);
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.fragments.isEmpty());
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")) && reply.end.contains(reasonPart),
                 qPrintable(reply.end));
    }

    // A provider that hands our request's Authorization header back in its error message, in
    // whatever form: the client may learn what went wrong, never the key.
    void providerEchoLeaksNoKey_data() {
        // Each form runs twice: with 401 the echo comes back as an error reply, and with 200 it
        // arrives mid-stream.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("prefix"); // shifts where the key falls in Base64's 3-byte groups
        for (const int status : {401, 200}) {
            const char* where = status == 200 ? "mid-stream" : "error reply";
            QTest::addRow("%s, as sent", where) << status << "as sent"
                                                << "";
            QTest::addRow("%s, percent-encoded", where) << status << "percent"
                                                        << "";
            // Prefixes of zero, one and two bytes put the key at each of the three offsets within
            // a Base64 group, so every alignment of its encoded text is tried.
            for (const char* prefix : {"", "x", "xy"})
                QTest::addRow("%s, Base64 after '%s'", where, prefix) << status << "base64" << prefix;
            QTest::addRow("%s, base64url", where) << status << "base64url"
                                                  << "";
        }
    }
    void providerEchoLeaksNoKey() {
        QFETCH(int, status);
        QFETCH(QString, form);
        QFETCH(QString, prefix);
        // The key holds characters that percent-encoding rewrites, so the percent form differs
        // from the plain one.
        const QByteArray key = "sk-live-0123456789abcdefghij/+=?&~";
        // Only the API key changes; ZAZ_LLM_URL still points at the fake model.
        restart({{QStringLiteral("ZAZ_LLM_API_KEY"), QString::fromLatin1(key)}});
        const QByteArray echoed = prefix.toLatin1() + "Authorization: Bearer " + key;
        // Maps the row's form to the encoding the fake provider applies; the "as sent" form
        // returns the bytes unchanged.
        const auto encode = [&form](const QByteArray& bytes) {
            if (form == QLatin1String("percent"))
                return bytes.toPercentEncoding();
            if (form == QLatin1String("base64"))
                return bytes.toBase64();
            if (form == QLatin1String("base64url"))
                return bytes.toBase64(QByteArray::Base64UrlEncoding);
            return bytes;
        };
        // The fake answers with the row's status and the text this callback returns for each
        // request.
        m_model.setEchoReply(status, [&](const FakeModelServer::Recorded& request) {
            // The header really arrived as it is echoed.
            return request.headers.value("authorization") == "Bearer " + key
                       ? QStringLiteral("bad request: ") + QString::fromLatin1(encode(echoed))
                       : QStringLiteral("no key arrived");
        });
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
        QVERIFY2(reply.end.contains(QStringLiteral("bad request: ")), qPrintable(reply.end));
        // The provider's message is kept around a [redacted] mark, so the client still learns what
        // went wrong.
        QVERIFY2(reply.end.contains(QStringLiteral("[redacted]")), qPrintable(reply.end));
        const QByteArray line = reply.end.toUtf8();
        QVERIFY(!line.contains(key));
        // These two searches catch the plain and percent forms; the Base64 forms need the window
        // check below.
        QVERIFY(!line.contains(key.toPercentEncoding()));
        // No run of the encoded text that stems from the key alone survives.
        const QByteArray encoded = encode(echoed);
        // Characters first to end-1 of the encoding come from key bits only. With no prefix, the
        // key starts at byte 22, after "Authorization: Bearer ". So first = (176 + 5) / 6 = 30,
        // rounding up past the character shared with the header. The key is 34 bytes long, so end
        // = 56 * 8 / 6 = 74. Every 8-character window in that range, which is six key bytes, must
        // be gone from the line.
        if (form.startsWith(QLatin1String("base64"))) {
            const qsizetype keyAt = echoed.indexOf(key);
            const qsizetype first = (keyAt * 8 + 5) / 6;
            const qsizetype end = (keyAt + key.size()) * 8 / 6;
            for (qsizetype at = first; at + 8 <= end; ++at)
                QVERIFY2(!line.contains(encoded.mid(at, 8)), encoded.mid(at, 8).constData());
        }
        // The server is stopped before its log is read, and m_server is reset so that cleanup()
        // does not stop it again.
        QCOMPARE(m_server->stop(), 0);
        QVERIFY(!m_server->log().contains(key));
        m_server.reset();
    }

    void longProviderTextIsCut() {
        // One ASCII byte and then 999 two-byte characters make 1999 bytes in UTF-8, so a cut made
        // at a byte position can fall inside a character.
        m_model.setEchoReply(500, [](const FakeModelServer::Recorded&) {
            return QLatin1Char('x') + QString(999, QChar(0xe9));
        });
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
        // The whole error line stays under 400 bytes, far below the length of the echo.
        QVERIFY2(reply.end.toUtf8().size() < 400, qPrintable(reply.end));
        // Cut between characters, not inside one.
        QVERIFY2(reply.end.contains(QString(50, QChar(0xe9))), qPrintable(reply.end));
        QVERIFY(!reply.end.contains(QChar::ReplacementCharacter));
    }

    // Binding to port 0 picks a free local port, and closing it leaves a port that nothing listens
    // on, so the model connection fails before any reply.
    void unreachableModel() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        restart({{QStringLiteral("ZAZ_LLM_URL"), QStringLiteral("http://127.0.0.1:%1/v1").arg(port)}});
        const StreamReply reply =
            m_client->stream(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), m_token);
        // A failed connection is reported like a model error: status 200 and an in-band error
        // line.
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.end.startsWith(QLatin1String("[ERROR:")), qPrintable(reply.end));
    }

    // A missing token, a random string and a token whose signature part is empty must each be
    // refused.
    void answerNeedsAValidToken_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QString();
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("alg none")
            << "eyJhbGciOiJub25lIn0."
               "eyJzdWIiOiIxIiwiZmFtIjoieCIsImV4cCI6OTk5OTk5OTk5OSwiaWF0IjoxLCJ0eXAiOiJhY2Nlc3MifQ.";
    }
    // Uses postJson rather than stream: the refusal is an ordinary 401 with a detail message, and
    // the model sees no request at all.
    void answerNeedsAValidToken() {
        QFETCH(QString, token);
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/answer"), answerBody(QStringLiteral("q")), token);
        QCOMPARE(reply.status, 401);
        QVERIFY(!reply.detail().isEmpty());
        QVERIFY(m_model.requests().isEmpty());
    }

    // Bodies that are not a JSON object in valid UTF-8 get 400. Well-formed objects with a
    // missing, empty or mistyped field, or image text that is not Base64, get 422.
    void badAnswerRequests_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not json") << QByteArray("question=hi") << 400;
        QTest::newRow("truncated") << QByteArray("{\"question\":\"hi") << 400;
        QTest::newRow("array") << QByteArray("[\"hi\"]") << 400;
        QTest::newRow("invalid utf-8") << QByteArray("{\"question\":\"\xff\xfe\"}") << 400;
        QTest::newRow("missing question") << QByteArray("{\"is_coding_mode\":false}") << 422;
        QTest::newRow("question number") << QByteArray("{\"question\":42}") << 422;
        QTest::newRow("empty question") << QByteArray("{\"question\":\"\"}") << 422;
        QTest::newRow("flag as text") << QByteArray("{\"question\":\"q\",\"is_coding_mode\":\"yes\"}") << 422;
        QTest::newRow("context as text") << QByteArray("{\"question\":\"q\",\"context\":\"resume\"}") << 422;
        QTest::newRow("images as text") << QByteArray("{\"question\":\"q\",\"images\":\"abc\"}") << 422;
        QTest::newRow("image not base64")
            << QByteArray("{\"question\":\"q\",\"images\":[\"not base64!\"]}") << 422;
        QTest::newRow("name as number") << QByteArray("{\"question\":\"q\",\"settings_name\":7}") << 422;
    }
    void badAnswerRequests() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // post() sends the raw bytes with a valid token, so only the body checks can refuse them,
        // and nothing may reach the model.
        const HttpReply reply = m_client->post(QStringLiteral("/answer"), body, m_token);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.detail().isEmpty());
        QVERIFY(m_model.requests().isEmpty());
    }

private:
    // Stops any running server, then starts one whose environment begins with ZAZ_LLM_URL set to
    // the fake model. Each extra entry replaces any entry of the same name, and an entry with an
    // empty value only removes that name. A new client then signs up to get m_token, and each
    // QVERIFY marks the test failed if a step goes wrong.
    void restart(const EnvList& extraEnv, const QStringList& arguments = {}) {
        cleanup();
        EnvList env{{QStringLiteral("ZAZ_LLM_URL"), m_model.baseUrl()}};
        for (const auto& entry : extraEnv) {
            env.removeIf([&](const auto& existing) { return existing.first == entry.first; });
            if (!entry.second.isEmpty())
                env.append(entry);
        }
        m_server = startServer(arguments, env);
        QVERIFY(m_server);
        m_client = std::make_unique<ServerClient>(m_server->baseUrl());
        m_token = signup(*m_client).accessToken;
        QVERIFY(!m_token.isEmpty());
    }

    // Lives for the whole case; only its script and recordings are reset for each test.
    FakeModelServer m_model;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<ServerClient> m_client;
    // The access token from the signup in restart(), sent with each /answer request.
    QString m_token;
};

ZAZ_TEST_MAIN(TestServerAnswer)
#include "TestServerAnswer.moc"
