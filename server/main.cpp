/*
 * Starts the server: it parses the options, prepares a private data folder and the signing key,
 * then opens and migrates the database. It then builds the services in dependency order (account
 * store, rate counter, mail delivery, account service, speech engine, model source) and registers
 * every route group on one Router. An HttpServer is bound with limits taken from the options, and
 * its loop runs on a second thread while the main thread blocks in sigwait for SIGINT or SIGTERM.
 * All these objects live on main's stack inside the try block, so the references held by routes
 * and server stay valid until the loop thread has been joined.
 */
#include "server/ServerOptions.h"
#include "server/http/HttpServer.h"
#include "server/http/UpstreamClient.h"
#include "server/routes/AnswerRoutes.h"
#include "server/routes/AuthRoutes.h"
#include "server/routes/HealthRoutes.h"
#include "server/routes/Router.h"
#include "server/routes/SpeechRoutes.h"
#include "server/routes/StreamRoutes.h"
#include "server/services/AccountService.h"
#include "server/services/Crypto.h"
#include "server/services/DatabaseRateCounter.h"
#include "server/services/MailQueue.h"
#include "server/services/MemoryRateCounter.h"
#include "server/services/ModelSource.h"
#include "server/services/OpenAiSpeechEngine.h"
#include "server/services/OpenDatabase.h"
#include "server/services/OutboxDelivery.h"
#include "server/services/PocketsphinxEngine.h"
#include "server/services/Schema.h"
#include "server/services/ServerLog.h"
#include "server/services/SigningKey.h"
#include "server/services/SmtpDelivery.h"
#include "server/services/TranscriptionStreams.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zaz::server;

namespace {

// Prints the message to stderr under the program's name and returns the code, so a caller can
// write return fail(...) straight out of main. The code is 1 unless the caller passes 2, which
// main uses for bad options or configuration.
int fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "zazizeru-server: %s\n", message.c_str());
    return code;
}

// Picks the engine from options.stt: "openai" builds an upstream client from sttUrl, with the
// model falling back to whisper-1; any other value uses the local Pocketsphinx model. The result
// is nullptr, with error set, only when the URL is rejected. Missing or incomplete local model
// files just log warnings, so the server still starts.
std::unique_ptr<SpeechEngine> makeSpeechEngine(const ServerOptions& options, std::string& error) {
    if (options.stt == "openai") {
        auto client = UpstreamClient::fromUrl(options.sttUrl, error);
        if (!client) {
            // The setting's name is prefixed so the operator can tell which variable held the bad
            // URL.
            error = "ZAZ_STT_URL: " + error;
            return nullptr;
        }
        client->setReadTimeoutSeconds(60);
        return std::make_unique<OpenAiSpeechEngine>(
            std::move(*client), options.sttModel.empty() ? "whisper-1" : options.sttModel, options.sttApiKey);
    }
    SpeechModel model = SpeechModel::installed();
    if (!options.sttModel.empty())
        model.modelDir = options.sttModel;
    // Startup goes on without the files; the health status computed later in main reports the
    // engine as "unavailable" in that case.
    if (const std::string missing = model.missingFiles(); !missing.empty())
        log::line("warning: " + missing + "; /transcribe will answer 502");
    if (!model.hasInterviewAdditions())
        log::line(
            "warning: the interview vocabulary and language model are not installed beside the program; "
            "recognising with the general English model alone");
    return std::make_unique<PocketsphinxEngine>(std::move(model), static_cast<std::size_t>(options.decoders));
}

// With no SMTP URL, mail goes to an OutboxDelivery rooted at <dataDir>/outbox; otherwise the SMTP
// settings are checked, and a rejected setting yields nullptr with error prefixed by ZAZ_SMTP_URL.
std::unique_ptr<MailDelivery> makeMailDelivery(const ServerOptions& options, std::string& error) {
    if (options.smtpUrl.empty())
        return std::make_unique<OutboxDelivery>(options.dataDir + "/outbox", options.mailFrom);
    auto smtp = SmtpDelivery::create(
        {options.smtpUrl, options.smtpUser, options.smtpPassword, options.mailFrom, options.smtpTimeout},
        error);
    if (!smtp) {
        error = "ZAZ_SMTP_URL: " + error;
        return nullptr;
    }
    return std::make_unique<SmtpDelivery>(std::move(*smtp));
}

} // namespace

int main(int argc, char** argv) {
    // Large buffers (request bodies, audio) get pages of their own that go back to the system when
    // freed. Left to itself the allocator raises this threshold after the first large free and then
    // keeps every worker thread's largest request in that thread's heap for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ServerOptions options;
    std::string error;
    // A parse error exits with code 2, before anything touches the disk.
    if (!options.parse(argc, argv, error))
        return fail(error, 2);
    if (options.action == ServerOptions::Action::Help) {
        std::fputs(ServerOptions::help().c_str(), stdout);
        return 0;
    }
    if (options.action == ServerOptions::Action::Version) {
        std::printf("zazizeru-server %s\n", ZAZ_SERVER_VERSION);
        return 0;
    }
    // A non-loopback host needs either a TLS certificate or an explicit --behind-proxy; otherwise
    // startup stops with code 2.
    if (!options.loopbackHost() && options.tlsCert.empty() && !options.behindProxy)
        return fail("refusing to serve plain HTTP on " + options.host +
                        "; give --tls-cert and --tls-key, or --behind-proxy when a TLS proxy is in front",
                    2);
    if (!crypto::initialise())
        return fail("libsodium could not start");

    ::umask(077); // accounts, key and mails are nobody else's business
    std::error_code fsError;
    std::filesystem::create_directories(options.dataDir, fsError);
    if (fsError)
        return fail("cannot create the data folder " + options.dataDir + ": " + fsError.message());
    ::chmod(options.dataDir.c_str(), 0700);

    const auto key = loadSigningKey(options.dataDir, options.signingKeyFile, error);
    if (!key)
        return fail(error);

    // Signals are taken by one thread with sigwait, so no worker is ever interrupted.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts; new threads inherit this mask, so SIGINT and SIGTERM stay
    // pending until the sigwait below collects them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        auto database = openDatabase(options.databaseUrl, options.dataDir, error);
        if (!database)
            return fail("--database: " + error, 2);
        // A Postgres database means several replicas may share it; this flag decides both how the
        // signing key is checked and where rate counts live.
        const bool shared = database->dialect() == SqlDialect::Postgres;
        log::line("database: " + database->describe());
        // Tables are migrated before AccountStore or any other service reads them.
        migrate(*database);
        AccountStore store(*database);
        if (!agreeOnSigningKey(store, *key, shared, error))
            return fail(error);
        PasswordHasher hasher;
        TokenSigner signer(*key);
        const SystemClock clock;
        // Replicas on one database count attempts together; a lone service counts in memory.
        std::unique_ptr<RateCounter> counter;
        if (shared)
            counter = std::make_unique<DatabaseRateCounter>(*database, clock);
        else
            counter = std::make_unique<MemoryRateCounter>();
        RateLimits limits(*counter);
        auto delivery = makeMailDelivery(options, error);
        if (!delivery)
            return fail(error, 2);
        MailQueue mailer(*delivery);
        AccountService accounts(store, hasher, signer, limits, mailer, clock,
                                {options.accessTtl, options.refreshTtl, 3600, options.refreshReuseInterval});

        auto speech = makeSpeechEngine(options, error);
        if (!speech)
            return fail(error, 2);

        // The model source gets upstreamTimeout + 5 seconds, e.g. 65 for a 60-second setting,
        // while AnswerRoutes below uses the plain upstreamTimeout as its stall limit.
        auto models = ModelSource::create({options.llmUrl, options.llmModel, options.llmApiKey,
                                           options.upstreamTimeout + 5, options.llmLookIn},
                                          clock, error);
        if (!models)
            return fail("ZAZ_LLM_URL: " + error, 2);
        // Null when the engine is the OpenAI one, which is then always reported as "ok".
        auto* pocketsphinx = dynamic_cast<PocketsphinxEngine*>(speech.get());
        const HealthRoutes::Speech speechStatus{
            speech->name(),
            pocketsphinx && !pocketsphinx->missingModelFiles().empty() ? "unavailable" : "ok"};

        TranscriptionStreams::Limits streamLimits;
        streamLimits.idleTimeout = std::chrono::seconds(options.streamIdleTimeout);
        TranscriptionStreams streams(*speech, streamLimits);

        Router router;
        AuthRoutes authRoutes(accounts);
        HealthRoutes healthRoutes(*models, speechStatus, store, ZAZ_SERVER_VERSION);
        SpeechRoutes speechRoutes(accounts, *speech);
        StreamRoutes streamRoutes(accounts, streams);
        AnswerRoutes answerRoutes(accounts, *models, std::chrono::seconds(options.upstreamTimeout));
        authRoutes.addTo(router);
        healthRoutes.addTo(router);
        speechRoutes.addTo(router);
        streamRoutes.addTo(router);
        answerRoutes.addTo(router);

        HttpServer::Config config;
        config.host = options.host;
        config.port = options.port;
        config.threads = static_cast<std::size_t>(options.threads);
        config.maxConnections = static_cast<std::size_t>(options.maxConnections);
        config.maxConnectionsPerAddress = static_cast<std::size_t>(options.connectionsPerAddress());
        // Lets the server ask for each method and path's own body limit; for example POST /answer
        // allows 25 MiB. The router is captured by reference and outlives the server on this
        // stack.
        config.maxBodyBytes = [&router](const std::string& method, const std::string& path) {
            return router.maxBodyBytes(method, path);
        };
        config.tlsCert = options.tlsCert;
        config.tlsKey = options.tlsKey;
        config.behindProxy = options.behindProxy;
        config.stopGrace = std::chrono::seconds(options.drainTimeout);
        HttpServer server(
            config, [&router](const Request& request) { return router.dispatch(request); },
            [](const std::string& method, const std::string& path, int status, long long ms) {
                // Method and path come from the client, so both pass through log::printable before
                // reaching the log.
                log::line(log::printable(method) + " " + log::printable(path) + " " + std::to_string(status) +
                          " " + std::to_string(ms) + "ms");
            });
        if (!server.bind(error))
            return fail(error);

        // An IPv6 literal (any host containing ':') is bracketed so the announced URL stays valid.
        const std::string hostText =
            options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
        log::line(std::string("speech engine: ") + speech->name());
        log::line("mail: to " + delivery->destination());

        // ran keeps run()'s result for the exit code; loopEnded lets the wait below stop if the
        // loop returned without ever reaching the running state.
        std::atomic<bool> ran{false};
        std::atomic<bool> loopEnded{false};
        std::thread loop([&server, &ran, &loopEnded] {
            ran = server.run();
            loopEnded = true;
            ::kill(::getpid(), SIGTERM); // wakes the sigwait below when the loop ended on its own
        });
        // Announce only once connections are accepted: a stop before that would be lost.
        while (!server.running() && !loopEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log::line(std::string("listening on ") + (server.tls() ? "https" : "http") + "://" + hostText + ":" +
                  std::to_string(server.port()));

        int signal = 0;
        // Returns on a real SIGINT or SIGTERM, or on the SIGTERM the loop thread sends itself when
        // run() returns on its own.
        sigwait(&stopSignals, &signal);
        // The stop message is logged only for a stop request from outside; a loop that already
        // ended is no longer running.
        if (server.running())
            log::line(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                      "; open requests and streams have " + std::to_string(options.drainTimeout) +
                      " s to finish");
        // stop() must come before join(), since the loop thread only returns once the server has
        // stopped.
        server.stop();
        loop.join();
        // A loop that ended on its own after a failure exits with 1 even though the shutdown
        // itself went through.
        if (!ran)
            return fail("the listening loop failed");
        log::line("stopped");
    } catch (const std::exception& exception) {
        return fail(std::string("cannot start: ") + exception.what());
    }
    return 0;
}
