// Timing harness for zazizeru-server against the fake OpenAI-compatible model:
//  1. latency from a fragment leaving the model to the same fragment reaching the client,
//     once straight from the model (baseline) and once through the service;
//  2. 200 concurrent /answer streams, all of which must complete;
//  3. sign-ins and token refreshes per second: one service on SQLite, one on PostgreSQL, and two
//     replicas on PostgreSQL behind haproxy (a private cluster; skipped without PostgreSQL or
//     haproxy);
//  4. 200 concurrent /answer streams through haproxy across the two replicas.
// Usage: bench_server [--streams N] [--fragments N] [--sign-ins N] [--refreshes N]
//                     [--benchmark_format=json]
// With --benchmark_format=json the results go to stdout as JSON (the shape scripts/bench merges)
// and the readable report to stderr.

#include "bench/support/BenchReport.h"
#include "bench/support/ProcessCpu.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/HaproxyProcess.h"
#include "tests/support/IsolatedHome.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ReplicaSet.h"
#include "tests/support/ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using zaz::bench::distribution;
using zaz::bench::stats;
using zaz::bench::Stats;
using zaz::bench::waitFor;
using zaz::test::FakeModelServer;
using zaz::test::HaproxyProcess;
using zaz::test::PostgresCluster;
using zaz::test::ReplicaSet;
using zaz::test::ServerProcess;

namespace {

// Steady-clock nanoseconds, which never jump with wall-clock changes; every arrival time in
// StreamClient and the stream start in concurrentStreams come from here, so their differences are
// plain durations.
qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One streamed POST over a plain socket; reports each fragment index as its line arrives.
class StreamClient : public QObject {
    Q_OBJECT
public:
    // The constructor starts the connection at once, so every signal is wired before connectToHost
    // is called. The request is only written once the socket reports connected, which is why path,
    // token and body are captured by value: the lambda runs after the constructor has returned.
    StreamClient(quint16 port, QByteArray path, QByteArray token, QByteArray body) {
        connect(&m_socket, &QTcpSocket::connected, this, [this, path, token, body] {
            // Turns off Nagle batching on this socket so the small request is not held back
            // waiting for more data.
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A hand-built HTTP/1.1 request. Connection: close has the server end the socket after
            // the stream, and that disconnect is what drives finish() and the finished signal.
            QByteArray request =
                "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
            // An empty token sends no Authorization header, as for the model's own endpoint in the
            // baseline run.
            if (!token.isEmpty())
                request += "Authorization: Bearer " + token + "\r\n";
            request +=
                "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            m_socket.write(request);
        });
        connect(&m_socket, &QTcpSocket::readyRead, this, &StreamClient::consume);
        // Both a clean disconnect and a socket error end the client; finish() guards against
        // reporting twice when an error is followed by a disconnect.
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { finish(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // True once a "data: [DONE]" line has been seen.
    bool done() const { return m_done; }
    // True once a "data: [ERROR:" line has been seen; a socket error alone does not set it.
    bool error() const { return m_error; }
    int fragments() const { return m_fragments; }
    // Zero until the first fragment arrives, and concurrentStreams reads zero as no fragment.
    qint64 firstFragmentNs() const { return m_firstNs; }

signals:
    void fragment(int index, qint64 arrivalNs);
    void finished();

private:
    // The arrival time is taken before reading, so every fragment parsed from one read shares the
    // moment the data became readable.
    void consume() {
        const qint64 arrival = nowNs();
        // finish() also calls this after the socket may have closed; then nothing is read and only
        // what is already buffered is parsed.
        if (m_socket.isOpen())
            m_buffer += m_socket.readAll();
        // Picks out the fragment index from text such as "f12", the form main's setScript gives
        // each fragment. It is static so it is compiled only once.
        static const QRegularExpression index(QStringLiteral("\"f(\\d+)"));
        int newline;
        // Only whole lines are parsed. A piece with no newline yet stays in m_buffer for the next
        // read, and if the stream ends without one it is never counted.
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(newline).trimmed();
            m_buffer.remove(0, newline + 1);
            // Status line, headers, blank separators and anything else not starting with "data: "
            // are skipped.
            if (!line.startsWith("data: "))
                continue;
            if (line == "data: [DONE]") {
                m_done = true;
            } else if (line.startsWith("data: [ERROR:")) {
                m_error = true;
            } else {
                const auto match = index.match(QString::fromUtf8(line));
                if (match.hasMatch()) {
                    // Only lines that carry an index count as fragments; the first one fixes
                    // m_firstNs.
                    if (m_fragments++ == 0)
                        m_firstNs = arrival;
                    emit fragment(match.captured(1).toInt(), arrival);
                }
            }
        }
    }
    // Runs once per client, whichever of disconnect or error comes first. It drains any data still
    // buffered before announcing the end.
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        consume();
        emit finished();
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_done = false;
    bool m_error = false;
    bool m_finished = false;
    int m_fragments = 0;
    qint64 m_firstNs = 0;
};

// The /answer request used for every service stream: one fixed question, not coding mode, no
// context.
QByteArray answerBody() {
    return QJsonDocument(QJsonObject{{QStringLiteral("question"), QStringLiteral("Tell me about yourself.")},
                                     {QStringLiteral("is_coding_mode"), false},
                                     {QStringLiteral("is_introduction"), false},
                                     {QStringLiteral("interview_canon"), QString()},
                                     {QStringLiteral("recent_context"), QString()},
                                     {QStringLiteral("project_context"), QString()},
                                     {QStringLiteral("coding_language"), QStringLiteral("Python")}})
        .toJson(QJsonDocument::Compact);
}

// A streaming chat-completions request sent straight to the fake model, the baseline with no
// service in between.
QByteArray chatBody() {
    return "{\"model\":\"m\",\"stream\":true,\"messages\":[{\"role\":\"user\",\"content\":\"hi\"}]}";
}

// Runs `streams` streams one after another and returns the per-fragment latencies in microseconds.
std::vector<double> measureLatency(FakeModelServer* model, quint16 port, const QByteArray& path,
                                   const QByteArray& token, const QByteArray& body, int streams) {
    // The model thread fills `sent` and this thread reads it, so the mutex guards it. In both
    // vectors, slot i holds fragment i's time, and zero means not seen.
    std::vector<double> latencies;
    QMutex mutex;
    std::vector<qint64> sent;
    // DirectConnection runs the slot on the model's thread the moment a fragment goes out, so the
    // send time is recorded there instead of waiting in this thread's event queue.
    const auto connection = QObject::connect(
        model, &FakeModelServer::fragmentSent, model,
        [&](int index, qint64 at) {
            QMutexLocker lock(&mutex);
            // Grows the vector as indices arrive. Skipped slots stay zero and are left out of the
            // matching below.
            if (static_cast<std::size_t>(index) >= sent.size())
                sent.resize(index + 1, 0);
            sent[index] = at;
        },
        Qt::DirectConnection);
    // Streams run one at a time, so their fragments never compete. `sent` is cleared first so no
    // index can pair with a time left over from the previous stream.
    for (int s = 0; s < streams; ++s) {
        {
            QMutexLocker lock(&mutex);
            sent.clear();
        }
        std::vector<qint64> arrived;
        StreamClient client(port, path, token, body);
        QObject::connect(&client, &StreamClient::fragment, [&](int index, qint64 arrival) {
            if (static_cast<std::size_t>(index) >= arrived.size())
                arrived.resize(index + 1, 0);
            arrived[index] = arrival;
        });
        bool finished = false;
        QObject::connect(&client, &StreamClient::finished, [&] { finished = true; });
        // Waits up to 60 s for the client to end, then matches whatever arrived by then.
        waitFor([&] { return finished; }, 60000);
        // Matched afterwards: a fragment can reach the client before the model thread records it.
        QMutexLocker lock(&mutex);
        // Pairs fragments by index, and only where both times were recorded. Example: sent at
        // 1,000,000 ns and arrived at 1,250,000 ns gives 250 µs.
        for (std::size_t i = 0; i < arrived.size() && i < sent.size(); ++i) {
            if (arrived[i] > 0 && sent[i] > 0)
                latencies.push_back((arrived[i] - sent[i]) / 1000.0);
        }
    }
    // `sent` and `mutex` are locals, so the model's signal must stop reaching the lambda before
    // they go out of scope.
    QObject::disconnect(connection);
    return latencies;
}

// complete counts clients that saw [DONE] and all 20 fragments; errors counts clients that saw an
// error line; first holds the times to first fragment in milliseconds.
struct StreamsResult {
    int complete = 0;
    int errors = 0;
    double wallSeconds = 0;
    Stats first;
};

// `concurrent` /answer streams opened at once on `port`; the model's script is 20 fragments.
StreamsResult concurrentStreams(quint16 port, const QByteArray& token, int concurrent) {
    // The clients are held by pointer so each stays at a fixed address while its connected lambda
    // and the loop below use it.
    std::vector<std::unique_ptr<StreamClient>> clients;
    int finished = 0;
    QElapsedTimer wall;
    wall.start();
    // Taken on the same clock as the clients' first-fragment times, just before the first
    // connection is opened.
    const qint64 startNs = nowNs();
    for (int i = 0; i < concurrent; ++i) {
        clients.push_back(std::make_unique<StreamClient>(port, "/answer", token, answerBody()));
        QObject::connect(clients.back().get(), &StreamClient::finished, [&] { ++finished; });
    }
    waitFor([&] { return finished == concurrent; }, 120000);
    StreamsResult result;
    result.wallSeconds = wall.elapsed() / 1000.0;
    std::vector<double> firsts;
    for (const auto& client : clients) {
        // Exactly 20 fragments, matching the script main sets before each call. A different script
        // would count every stream as incomplete.
        result.complete += client->done() && client->fragments() == 20 ? 1 : 0;
        result.errors += client->error() ? 1 : 0;
        // Clients that never got a fragment are left out of the first-fragment distribution, so
        // its count can be below `concurrent`.
        if (client->firstFragmentNs() > 0)
            firsts.push_back((client->firstFragmentNs() - startNs) / 1e6);
    }
    result.first = stats(firsts);
    return result;
}

// The caller owns the returned reply. await() and requestRate both schedule its deletion.
QNetworkReply* postJson(QNetworkAccessManager& network, const QString& url, const QJsonObject& body) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

const QString kEmail = QStringLiteral("bench@example.com");
const QString kReplicaSecret = QStringLiteral("the-signing-secret-the-bench-replicas-share");
const QString kPassword = QStringLiteral("bench-password");

QJsonObject loginBody() {
    return {{QStringLiteral("email"), kEmail},
            {QStringLiteral("password"), kPassword},
            {QStringLiteral("device_id"), QStringLiteral("bench-device")}};
}

// The reply's JSON, once it has come; empty on failure.
QJsonObject await(QNetworkReply* reply) {
    waitFor([&] { return reply->isFinished(); }, 60000);
    reply->deleteLater();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object();
}

struct Rate {
    int ok = 0;
    int failed = 0;
    double perSecond = 0;
    // The service processes' CPU time per successful request, in milliseconds.
    double cpuMsEach = 0; // the service processes' CPU time per request
};

// Sums the CPU seconds of each listed process, so with two replicas the cost covers both.
double cpuSecondsOf(const QList<qint64>& pids) {
    double total = 0;
    for (const qint64 pid : pids)
        total += zaz::bench::cpuSeconds(pid);
    return total;
}

// Keeps `inFlight` clients busy, each sending its next request when its last one is answered,
// until `total` have been answered. `send` makes client i's next request; `answered` takes the
// reply and says whether it succeeded.
Rate requestRate(int total, int inFlight, const std::function<QNetworkReply*(int)>& send,
                 const std::function<bool(int, QNetworkReply*)>& answered) {
    Rate rate;
    int sent = 0;
    QElapsedTimer wall;
    wall.start();
    // Once `total` requests have been sent, each client stops as its last reply lands.
    std::function<void(int)> next = [&](int client) {
        if (sent >= total)
            return;
        ++sent;
        QNetworkReply* reply = send(client);
        QObject::connect(reply, &QNetworkReply::finished, [&, client, reply] {
            (answered(client, reply) ? rate.ok : rate.failed) += 1;
            reply->deleteLater();
            next(client);
        });
    };
    for (int client = 0; client < inFlight; ++client)
        next(client);
    // Waits up to ten minutes for every reply. The rate counts only successes over the whole run's
    // time: 2,990 ok in 2.5 s gives 1,196/s.
    waitFor([&] { return rate.ok + rate.failed == total; }, 600000);
    rate.perSecond = rate.ok / (wall.elapsed() / 1000.0);
    return rate;
}

struct AccountRates {
    Rate signIns;
    Rate refreshes;
};

// Sign-ins and refreshes per second against one address (a service, or the balancer in front of
// the services `pids`).
AccountRates accountRates(const QString& baseUrl, const QList<qint64>& pids, int signIns, int refreshes) {
    // Six at once: as many connections as one client opens to a host, and more than the cores.
    constexpr int kInFlight = 6;
    // The signup reply is not checked. If no account exists, the sign-ins below fail and are
    // counted as failed.
    QNetworkAccessManager network;
    await(postJson(network, baseUrl + QStringLiteral("/auth/signup"),
                   {{QStringLiteral("email"), kEmail},
                    {QStringLiteral("username"), QStringLiteral("bench")},
                    {QStringLiteral("password"), kPassword}}));
    AccountRates rates;
    // CPU is sampled before and after each phase, so the signup and the token logins are not
    // charged to either phase.
    double cpuBefore = cpuSecondsOf(pids);
    rates.signIns = requestRate(
        signIns, kInFlight,
        [&](int) { return postJson(network, baseUrl + QStringLiteral("/auth/login"), loginBody()); },
        [](int, QNetworkReply* reply) {
            return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        });
    // The max with 1 keeps the division defined when nothing succeeded.
    rates.signIns.cpuMsEach = (cpuSecondsOf(pids) - cpuBefore) * 1000 / std::max(1, rates.signIns.ok);
    // Each client refreshes its own login's token chain.
    std::vector<QString> tokens;
    // Six fresh logins, one refresh token per client. Each client's requests run in sequence, and
    // each refresh's reply replaces that client's token, so the six chains never share a token.
    for (int i = 0; i < kInFlight; ++i)
        tokens.push_back(await(postJson(network, baseUrl + QStringLiteral("/auth/login"), loginBody()))
                             .value(QStringLiteral("refresh_token"))
                             .toString());
    cpuBefore = cpuSecondsOf(pids);
    rates.refreshes = requestRate(
        refreshes, kInFlight,
        [&](int client) {
            return postJson(network, baseUrl + QStringLiteral("/auth/refresh"),
                            {{QStringLiteral("refresh_token"), tokens[static_cast<std::size_t>(client)]}});
        },
        [&](int client, QNetworkReply* reply) {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                return false;
            // Keeps the newest refresh token for this client's next request.
            tokens[static_cast<std::size_t>(client)] = QJsonDocument::fromJson(reply->readAll())
                                                           .object()
                                                           .value(QStringLiteral("refresh_token"))
                                                           .toString();
            return true;
        });
    rates.refreshes.cpuMsEach = (cpuSecondsOf(pids) - cpuBefore) * 1000 / std::max(1, rates.refreshes.ok);
    return rates;
}

// Prints one line for the setup and appends two JSON results, named
// server/signins_per_second/<setup> and server/refreshes_per_second/<setup>, each with its rate,
// CPU per request and failure count.
void reportRates(FILE* text, QJsonArray& results, const QString& setup, const QString& label,
                 const AccountRates& rates) {
    std::fprintf(
        text,
        "  %-34s sign-ins %6.1f /s, %5.0f ms CPU each (%d failed)   refreshes %7.1f /s, %5.2f ms CPU "
        "each (%d failed)\n",
        qPrintable(label), rates.signIns.perSecond, rates.signIns.cpuMsEach, rates.signIns.failed,
        rates.refreshes.perSecond, rates.refreshes.cpuMsEach, rates.refreshes.failed);
    for (const auto& [kind, rate] : {std::pair{QStringLiteral("signins"), rates.signIns},
                                     std::pair{QStringLiteral("refreshes"), rates.refreshes}})
        results.append(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("server/%1_per_second/%2").arg(kind, setup)},
                        {QStringLiteral("value"), rate.perSecond},
                        {QStringLiteral("unit"), QStringLiteral("/s")},
                        {QStringLiteral("service_cpu_ms_each"), rate.cpuMsEach},
                        {QStringLiteral("failed"), rate.failed}});
}

} // namespace

// Runs each part in turn; the process exits 1 at the first service, signup or replica that fails
// to start.
int main(int argc, char** argv) {
    zaz::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int concurrent = zaz::bench::intOption(args, QStringLiteral("--streams"), 200);
    const int fragments = zaz::bench::intOption(args, QStringLiteral("--fragments"), 100);
    const int signIns = zaz::bench::intOption(args, QStringLiteral("--sign-ins"), 120);
    const int refreshes = zaz::bench::intOption(args, QStringLiteral("--refreshes"), 3000);
    const bool json = zaz::bench::jsonRequested(args);
    // With JSON requested, the readable report goes to stderr so stdout carries only the JSON.
    FILE* const text = json ? stderr : stdout;

    // The model gets its own thread so its timestamps are not held up by the client's work.
    QThread modelThread;
    FakeModelServer* model = nullptr;
    QSemaphore ready;
    // The model is created inside the thread's started handler, so it belongs to that thread. The
    // semaphore holds main until the model is listening, so its port and base URL are valid from
    // here on.
    QObject::connect(&modelThread, &QThread::started, [&] {
        model = new FakeModelServer;
        model->listen();
        ready.release();
    });
    modelThread.start();
    ready.acquire();
    // BlockingQueuedConnection runs setScript on the model's thread and waits for it, so the new
    // script is in place before the next stream opens.
    const auto setScript = [&](int count, int delayMs) {
        QList<FakeModelServer::Step> steps;
        for (int i = 0; i < count; ++i)
            steps.append(FakeModelServer::fragment(QStringLiteral("f%1 ").arg(i), delayMs));
        QMetaObject::invokeMethod(
            model, [model, steps] { model->setScript(steps); }, Qt::BlockingQueuedConnection);
    };

    ServerProcess server{QStringLiteral(ZAZ_SERVER_BINARY)};
    // Every stream comes from this one address, far more than one client opens.
    server.setArguments({QStringLiteral("--max-connections-per-address"), QStringLiteral("0")});
    // Points the service at the fake model, so /answer streams carry its scripted fragments.
    server.setEnvironmentValue(QStringLiteral("ZAZ_LLM_URL"), model->baseUrl());
    if (!server.start()) {
        std::fprintf(stderr, "zazizeru-server did not start:\n%s\n", server.log().constData());
        return 1;
    }
    QNetworkAccessManager network;
    // The signup's access token authorizes every /answer stream to this service. A reply without
    // one stops the run.
    QNetworkRequest signupRequest(QUrl(server.baseUrl() + QStringLiteral("/auth/signup")));
    signupRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* signup = network.post(
        signupRequest,
        "{\"email\":\"bench@example.com\",\"username\":\"bench\",\"password\":\"bench-password\"}");
    waitFor([&] { return signup->isFinished(); }, 20000);
    const QByteArray token = QJsonDocument::fromJson(signup->readAll())
                                 .object()
                                 .value(QStringLiteral("access_token"))
                                 .toString()
                                 .toUtf8();
    if (token.isEmpty()) {
        std::fprintf(stderr, "signup failed\n");
        return 1;
    }

    // 1. Fragment latency, 5 ms between fragments.
    setScript(fragments, 5);
    // Five streams straight to the model with no token, then five through the service's /answer,
    // so the difference is what the service adds.
    const Stats direct =
        stats(measureLatency(model, model->port(), "/v1/chat/completions", {}, chatBody(), 5));
    const Stats through = stats(measureLatency(model, server.port(), "/answer", token, answerBody(), 5));
    std::fprintf(text, "fragment latency, model -> client (%zu fragments over 5 streams)\n", through.count);
    std::fprintf(text, "  straight from the model : median %8.1f us   p99 %8.1f us   max %8.1f us\n",
                 direct.median, direct.p99, direct.max);
    std::fprintf(text, "  through the service     : median %8.1f us   p99 %8.1f us   max %8.1f us\n",
                 through.median, through.p99, through.max);
    // Medians and p99s are subtracted separately; the p99 difference is only printed, not written
    // to the JSON.
    std::fprintf(text, "  added by the service    : median %8.1f us   p99 %8.1f us\n",
                 through.median - direct.median, through.p99 - direct.p99);

    // 2. Many streams at once: 20 fragments 50 ms apart, about a second each.
    setScript(20, 50);
    const StreamsResult streams = concurrentStreams(server.port(), token, concurrent);
    std::fprintf(text, "%d concurrent /answer streams (20 fragments, 50 ms apart)\n", concurrent);
    std::fprintf(text, "  complete with all fragments and [DONE]: %d / %d   errors: %d   wall %.2f s\n",
                 streams.complete, concurrent, streams.errors, streams.wallSeconds);
    std::fprintf(text, "  first fragment after start: median %.1f ms   p99 %.1f ms\n", streams.first.median,
                 streams.first.p99);
    // Copies kept for the JSON assembled at the end, after the account and replica parts have run.
    const Stats& first = streams.first;
    const double wallSeconds = streams.wallSeconds;
    const int complete = streams.complete;
    const int errors = streams.errors;
    bool allComplete = complete == concurrent;

    // 3. Account throughput, and 4. streams across replicas.
    QJsonArray accountResults;
    std::fprintf(text, "account requests per second (%d sign-ins, %d refreshes, 6 clients at once)\n",
                 signIns, refreshes);
    {
        // A service of its own, like the PostgreSQL ones: an empty database, no model.
        ServerProcess sqlite{QStringLiteral(ZAZ_SERVER_BINARY)};
        if (!sqlite.start()) {
            std::fprintf(stderr, "zazizeru-server did not start:\n%s\n", sqlite.log().constData());
            return 1;
        }
        reportRates(text, accountResults, QStringLiteral("sqlite_1"), QStringLiteral("one service, SQLite"),
                    accountRates(sqlite.baseUrl(), {sqlite.process().processId()}, signIns, refreshes));
    }
    PostgresCluster cluster;
    // The message names haproxy when the cluster is up, and otherwise the cluster's own error.
    if (!cluster.isRunning() || !HaproxyProcess::installed()) {
        std::fprintf(
            text, "  PostgreSQL and haproxy set-ups skipped: %s\n",
            qPrintable(cluster.isRunning() ? QStringLiteral("haproxy is not installed") : cluster.error()));
    } else {
        {
            // A fresh database and one replica reached directly, with no balancer, as the
            // PostgreSQL counterpart of the SQLite run.
            ReplicaSet one(QStringLiteral(ZAZ_SERVER_BINARY), cluster.createDatabase(), kReplicaSecret);
            if (!one.start(1)) {
                std::fprintf(stderr, "%s\n", qPrintable(one.error()));
                return 1;
            }
            reportRates(text, accountResults, QStringLiteral("postgres_1"),
                        QStringLiteral("one service, PostgreSQL"),
                        accountRates(one.replica(0).baseUrl(), {one.replica(0).process().processId()},
                                     signIns, refreshes));
        }
        // A second fresh database and two replicas given the model's URL, so they can serve
        // /answer streams as well as accounts.
        ReplicaSet two(QStringLiteral(ZAZ_SERVER_BINARY), cluster.createDatabase(), kReplicaSecret);
        two.setEnvironmentValue(QStringLiteral("ZAZ_LLM_URL"), model->baseUrl());
        HaproxyProcess balancer{QStringLiteral(ZAZ_HAPROXY_CONFIG)};
        // Every stream comes from this one address.
        if (!two.start(2) || !balancer.start(two.addresses(), concurrent + 16)) {
            std::fprintf(stderr, "%s%s\n", qPrintable(two.error()), qPrintable(balancer.error()));
            return 1;
        }
        // The rates go through the balancer, and CPU is summed over both replicas.
        reportRates(text, accountResults, QStringLiteral("postgres_2_haproxy"),
                    QStringLiteral("two replicas, PostgreSQL, haproxy"),
                    accountRates(balancer.baseUrl(),
                                 {two.replica(0).process().processId(), two.replica(1).process().processId()},
                                 signIns, refreshes));

        QNetworkAccessManager network;
        // This token comes from signing in through the balancer, after the account runs above have
        // created the account in this database.
        const QByteArray replicaToken =
            await(postJson(network, balancer.baseUrl() + QStringLiteral("/auth/login"), loginBody()))
                .value(QStringLiteral("access_token"))
                .toString()
                .toUtf8();
        // The streams need only the balancer's port, taken from its base URL.
        const StreamsResult across = concurrentStreams(static_cast<quint16>(QUrl(balancer.baseUrl()).port()),
                                                       replicaToken, concurrent);
        std::fprintf(text, "%d concurrent /answer streams through haproxy across two replicas\n", concurrent);
        std::fprintf(text, "  complete with all fragments and [DONE]: %d / %d   errors: %d   wall %.2f s\n",
                     across.complete, concurrent, across.errors, across.wallSeconds);
        std::fprintf(text, "  first fragment after start: median %.1f ms   p99 %.1f ms\n",
                     across.first.median, across.first.p99);
        // The exit code also depends on the replica streams; account failures only show in the
        // report.
        allComplete = allComplete && across.complete == concurrent;
        accountResults.append(
            distribution(QStringLiteral("server/replicas_2_streams_first_fragment/%1").arg(concurrent),
                         across.first, QStringLiteral("ms")));
        accountResults.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("server/replicas_2_streams_wall/%1").arg(concurrent)},
            {QStringLiteral("real_time"), across.wallSeconds},
            {QStringLiteral("time_unit"), QStringLiteral("s")},
            {QStringLiteral("complete"), across.complete},
            {QStringLiteral("errors"), across.errors}});
    }

    if (json) {
        QJsonArray results{
            distribution(QStringLiteral("server/fragment_latency_direct"), direct, QStringLiteral("us")),
            distribution(QStringLiteral("server/fragment_latency_through_service"), through,
                         QStringLiteral("us")),
            QJsonObject{{QStringLiteral("name"), QStringLiteral("server/fragment_latency_added")},
                        // A difference of two tails says nothing about either: the median only.
                        {QStringLiteral("median"), through.median - direct.median},
                        {QStringLiteral("time_unit"), QStringLiteral("us")}},
            distribution(QStringLiteral("server/concurrent_streams_first_fragment/%1").arg(concurrent), first,
                         QStringLiteral("ms")),
            QJsonObject{
                {QStringLiteral("name"), QStringLiteral("server/concurrent_streams_wall/%1").arg(concurrent)},
                {QStringLiteral("real_time"), wallSeconds},
                {QStringLiteral("time_unit"), QStringLiteral("s")},
                {QStringLiteral("complete"), complete},
                {QStringLiteral("errors"), errors}},
        };
        for (const QJsonValue& result : accountResults)
            results.append(result);
        zaz::bench::printJson(results);
    }

    // The model is deleted on its own thread, and the call waits for that before the thread is
    // stopped and joined.
    server.stop();
    QMetaObject::invokeMethod(
        model, [model] { delete model; }, Qt::BlockingQueuedConnection);
    modelThread.quit();
    modelThread.wait();
    // Fails unless every concurrent stream set, one or both, completed in full.
    return allComplete ? 0 : 1;
}

#include "BenchServer.moc"
