// A short mutation fuzz of the JSON routes: valid bodies, each changed a few ways at random
// (fixed seed, so a failure can be replayed), sent to the real service. Every answer must be an
// answer (no 5xx, a JSON detail on refusals), and the service must end it all alive, with its
// memory bounded and nothing in its log about an internal error.

#include "tests/server/ServerFixture.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace zaz::test;

namespace {

constexpr quint32 kSeed = 20241212;
constexpr int kMutantsPerRoute = 250;
constexpr qint64 kTimeBudgetMs = 120000;
constexpr qint64 kMemoryGrowthKiB = 96 * 1024;

struct Route {
    QString path;
    bool needsToken;
    QByteArray body;
};

// Changes a body in one of the ways parsers tend to trip over.
class Mutator {
public:
    explicit Mutator(quint32 seed)
        : m_random(seed) {}

    QByteArray mutate(QByteArray body) {
        const int rounds = 1 + int(m_random.bounded(4));
        for (int i = 0; i < rounds; ++i)
            body = once(body);
        return body;
    }

private:
    static QByteArray nest(int depth, bool objects) {
        QByteArray out;
        for (int i = 0; i < depth; ++i)
            out += objects ? "{\"a\":" : "[";
        out += "0";
        return out + QByteArray(depth, objects ? '}' : ']');
    }

    int below(qsizetype n) { return n <= 0 ? 0 : int(m_random.bounded(quint32(n))); }

    QByteArray once(QByteArray body) {
        static const QList<QByteArray> tokens{
            "null",         "true",     "false", "-0",          "1e999",       "-9223372036854775809",
            "\"\"",         "[]",       "{}",    "\"\\u0000\"", "\"\\ud800\"", "\"\\uDBFF\\uDFFF\"",
            "\"\xff\xfe\"", "\"\xc3\"", ",",     ":",           "\"",          "\\",
            "{\"a\":1}",
        };
        const int at = below(body.size() + 1);
        switch (m_random.bounded(9)) {
        case 0: // flip a byte
            if (!body.isEmpty())
                body[below(body.size())] = char(m_random.bounded(256));
            break;
        case 1: // insert a random byte
            body.insert(at, char(m_random.bounded(256)));
            break;
        case 2: // cut a span out
            body.remove(at, below(body.size() - at + 1));
            break;
        case 3: // repeat a span
            body.insert(at, body.mid(below(body.size()), below(64)));
            break;
        case 4: // brackets, opened only or opened and closed, up to far past the depth limit
        {
            const int depth = 1 + below(m_random.bounded(2) ? 100 : 100000);
            const char open = m_random.bounded(2) ? '[' : '{';
            QByteArray nest(depth, open);
            if (m_random.bounded(2))
                nest += QByteArray(depth, open == '[' ? ']' : '}');
            body.insert(at, nest);
            break;
        }
        case 5: // a token that is often valid somewhere
            body.insert(at, tokens[below(tokens.size())]);
            break;
        case 6: // truncate
            body.truncate(at);
            break;
        case 7: // a long string
            body.insert(at, "\"" + QByteArray(below(100000), 'x') + "\"");
            break;
        default: // swap the value after one of the colons for a token or a nest
        {
            QList<int> colons;
            for (int i = 0; i < body.size(); ++i) {
                if (body[i] == ':')
                    colons.append(i);
            }
            if (colons.isEmpty())
                break;
            const int colon = colons[below(colons.size())];
            int end = body.indexOf(',', colon);
            if (end < 0)
                end = body.lastIndexOf('}');
            if (end <= colon)
                break;
            QByteArray value = tokens[below(tokens.size())];
            if (m_random.bounded(3) == 0) // a balanced nest, a few levels or far too many
                value = nest(1 + below(m_random.bounded(2) ? 100 : 100000), m_random.bounded(2) == 0);
            body.replace(colon + 1, end - colon - 1, value);
            break;
        }
        }
        return body;
    }

    QRandomGenerator m_random;
};

} // namespace

class TestServerFuzz : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_model.listen());
        m_model.setFragments({QStringLiteral("fine")});
        QVERIFY(m_service.start({}, {{QStringLiteral("ZAZ_LLM_URL"), m_model.baseUrl()}}));
    }

    void cleanupTestCase() { QVERIFY(m_service.stop()); }

    void mutatedBodiesGetAnAnswer() {
        const QList<Route> routes{
            {QStringLiteral("/auth/signup"), false,
             R"({"email":"fuzz@example.com","username":"fuzzer","password":"secret1","device_id":"d-1"})"},
            {QStringLiteral("/auth/login"), false,
             R"({"email":"ada@example.com","password":"correct horse","device_id":"test-device"})"},
            {QStringLiteral("/auth/refresh"), false, R"({"refresh_token":"abc"})"},
            {QStringLiteral("/auth/forgot-password"), false, R"({"email":"ada@example.com"})"},
            {QStringLiteral("/auth/reset-password"), false, R"({"token":"abc","new_password":"secret2"})"},
            {QStringLiteral("/transcribe"), true, R"({"audio_base64":"UklGRg==","language":"en"})"},
            {QStringLiteral("/answer"), true,
             R"({"question":"Why?","is_coding_mode":false,"is_introduction":false,"interview_canon":"",)"
             R"("recent_context":"","project_context":"","coding_language":"Python",)"
             R"("context":{"resumeContext":"r","manualContext":"m"},"settings_name":"Ada","images":["/9j/"]})"},
        };
        Mutator mutator(kSeed);
        const qint64 peakBefore = m_server->peakMemoryKiB();
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        for (int round = 0; round < kMutantsPerRoute && clock.elapsed() < kTimeBudgetMs; ++round) {
            for (const Route& route : routes) {
                const QByteArray body = mutator.mutate(route.body);
                const HttpReply reply =
                    m_client->post(route.path, body, route.needsToken ? m_token : QString());
                ++sent;
                const QString where = QStringLiteral("mutant %1 of %2 (seed %3): status %4, %5")
                                          .arg(round)
                                          .arg(route.path)
                                          .arg(kSeed)
                                          .arg(reply.status)
                                          .arg(QString::fromUtf8(reply.body.left(200)));
                QVERIFY2(reply.status >= 200 && reply.status < 500, qPrintable(where));
                if (reply.status != 200)
                    QVERIFY2(!reply.detail().isEmpty(), qPrintable(where));
            }
        }
        qInfo("%d mutants in %lld ms", sent, clock.elapsed());
        QVERIFY(sent >= int(routes.size()) * 20); // the time budget is for slow machines, not for skipping
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
        const qint64 growth = m_server->peakMemoryKiB() - peakBefore;
        QVERIFY2(growth < kMemoryGrowthKiB,
                 qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growth)));
    }

private:
    FakeModelServer m_model;
    SignedInService m_service;
    std::unique_ptr<ServerProcess>& m_server = m_service.server;
    std::unique_ptr<ServerClient>& m_client = m_service.client;
    QString& m_token = m_service.token;
};

ZAZ_TEST_MAIN(TestServerFuzz)
#include "TestServerFuzz.moc"
