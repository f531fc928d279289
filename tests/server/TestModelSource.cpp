// Where the service's language model comes from, in-process on a clock the test moves: the
// configured one, or one found on this machine, looked for again at most every 30 s.

#include "server/services/ModelSource.h"
#include "tests/support/MovableServerClock.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace zaz::server;

namespace {

// Model servers as the test scripts them: each address lists models, or fails.
class ScriptedServers {
public:
    // Replaces any earlier reply for the same address, so a test can script a server that appears
    // later.
    void answer(const std::string& url, Result<std::vector<std::string>> reply) {
        std::lock_guard lock(m_mutex);
        m_replies.insert_or_assign(url, std::move(reply));
    }
    int asked() const { return m_asked; }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_replies.clear();
        m_asked = 0;
    }
    // The returned function counts every call, including calls to unscripted addresses, which fail
    // as Unavailable. It captures this, so the ScriptedServers has to outlive any source that
    // holds the function.
    ModelSource::Lister lister() {
        return [this](const std::string& url) -> Result<std::vector<std::string>> {
            // The count is atomic and is raised before the lock is taken, so concurrent calls are
            // all counted.
            ++m_asked;
            std::lock_guard lock(m_mutex);
            const auto it = m_replies.find(url);
            if (it == m_replies.end())
                return Failure{Failure::Kind::Unavailable, "nothing listens there"};
            return it->second;
        };
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Result<std::vector<std::string>>> m_replies;
    std::atomic<int> m_asked{0};
};

// The order in a settings list is the order of preference, as whichServerAndWhichModel shows with
// these two.
const std::string kFirst = "http://127.0.0.1:11434/v1";
const std::string kSecond = "http://127.0.0.1:8080/v1";

} // namespace

class TestModelSource : public QObject {
    Q_OBJECT

    zaz::test::MovableServerClock m_clock;
    ScriptedServers m_servers;

    // On failure the reason is printed and null is returned.
    std::unique_ptr<ModelSource> create(ModelSource::Settings settings) {
        std::string error;
        auto source = ModelSource::create(std::move(settings), m_clock, error, m_servers.lister());
        if (!source)
            qWarning("%s", error.c_str());
        return source;
    }

private slots:
    // Runs before each test function, so scripted replies and the call count never carry over from
    // one case to the next. The clock is not reset, so tests only rely on how far they move it.
    void init() { m_servers.clear(); }

    void configuredModelIsUsedAndNothingIsLookedFor() {
        // A configured address wins: the candidate list is present but never asked. With no model
        // name configured, the status names the model "default".
        auto source = create({"http://10.0.0.5:8000/v1", "", "key", 60, {kFirst}});
        QVERIFY(source);
        QVERIFY(source->current());
        QCOMPARE(source->status().available, true);
        QCOMPARE(source->status().url, std::string("http://10.0.0.5:8000/v1"));
        QCOMPARE(source->status().name, std::string("default"));
        QCOMPARE(m_servers.asked(), 0);
    }

    void malformedConfiguredUrlIsRefused() {
        std::string error;
        // Only the scheme is wrong here, and that alone makes create return null with a non-empty
        // error.
        QVERIFY(!ModelSource::create({"ftp://models.example.com", "", "", 60, {}}, m_clock, error,
                                     m_servers.lister()));
        QVERIFY(!error.empty());
    }

    void lookingCanBeTurnedOff() {
        // No configured address and no candidates turn looking off: even an hour later nothing has
        // been asked.
        auto source = create({"", "", "", 60, {}});
        QVERIFY(!source->current());
        m_clock.advance(3600);
        QVERIFY(!source->current());
        QCOMPARE(m_servers.asked(), 0);
        QCOMPARE(source->status().available, false);
    }

    void lookedForAtStartAndAgainAtMostEvery30Seconds() {
        auto source = create({"", "", "", 60, {kFirst, kSecond}});
        QCOMPARE(m_servers.asked(), 2); // at start, every address
        QVERIFY(!source->current());
        // At 29 s the next look is not yet due, so current() answers without asking anyone.
        m_clock.advance(29);
        QVERIFY(!source->current());
        QCOMPARE(m_servers.asked(), 2);

        // A model server started meanwhile is found on the next answer after the 30 s.
        m_servers.answer(kSecond, std::vector<std::string>{"qwen2.5", "llama3.1"});
        m_clock.advance(1);
        QVERIFY(source->current());
        // The look at 30 s asks both addresses again, taking the count from 2 to 4.
        QCOMPARE(m_servers.asked(), 4);
        QCOMPARE(source->status().available, true);
        QCOMPARE(source->status().url, kSecond);
        // With no preferred model, the first model the server lists is chosen.
        QCOMPARE(source->status().name, std::string("qwen2.5"));
        m_clock.advance(3600);
        QVERIFY(source->current());
        QCOMPARE(m_servers.asked(), 4); // found for good
    }

    void whichServerAndWhichModel_data() {
        QTest::addColumn<QStringList>("firstLists"); // empty with failFirst: the first fails
        QTest::addColumn<bool>("failFirst");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("the first address wins")
            << QStringList{"mistral"} << false << "" << QString::fromStdString(kFirst) << "mistral";
        QTest::newRow("garbage at the first, the second is used")
            << QStringList{} << true << "" << QString::fromStdString(kSecond) << "second-model";
        QTest::newRow("a first that lists nothing is passed over")
            << QStringList{} << false << "" << QString::fromStdString(kSecond) << "second-model";
        // Compare this with the row above: a first address that lists nothing is still chosen once
        // a preferred name is given, and that name is used.
        QTest::newRow("the model asked for, listed or not")
            << QStringList{} << false << "llama3.1" << QString::fromStdString(kFirst) << "llama3.1";
    }
    void whichServerAndWhichModel() {
        QFETCH(QStringList, firstLists);
        QFETCH(bool, failFirst);
        QFETCH(QString, preferred);
        QFETCH(QString, url);
        QFETCH(QString, name);
        std::vector<std::string> listed;
        for (const QString& id : firstLists)
            listed.push_back(id.toStdString());
        if (failFirst)
            m_servers.answer(kFirst, Failure{Failure::Kind::Upstream,
                                             "/models answered with something other than a model list"});
        else
            m_servers.answer(kFirst, listed);
        m_servers.answer(kSecond, std::vector<std::string>{"second-model"});
        auto source = create({"", preferred.toStdString(), "", 60, {kFirst, kSecond}});
        QVERIFY(source->current());
        QCOMPARE(QString::fromStdString(source->status().url), url);
        QCOMPARE(QString::fromStdString(source->status().name), name);
    }

    // Answers wanted at the same moment, when a look is due: one look, and all of them wait for it.
    void simultaneousAnswersLookOnce() {
        auto source = create({"", "", "", 60, {kFirst, kSecond}});
        m_servers.answer(kFirst, std::vector<std::string>{"mistral"});
        // Moving the clock 30 s makes a look due, so all six threads want an answer exactly when a
        // look is needed.
        m_clock.advance(30);
        std::vector<AnswerModel*> seen(6, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = source->current(); });
        for (auto& thread : threads)
            thread.join();
        for (AnswerModel* model : seen)
            QCOMPARE(model, seen.front());
        QVERIFY(seen.front());
        // Two asks at creation plus one for the look: the first address answers, so the second is
        // not asked.
        QCOMPARE(m_servers.asked(), 2 + 1);
    }
};

ZAZ_TEST_MAIN(TestModelSource)
#include "TestModelSource.moc"
