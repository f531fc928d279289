#include "server/ServerOptions.h"
#include "server/http/HttpServer.h"
#include "server/http/UpstreamClient.h"
#include "server/routes/AnswerRoutes.h"
#include "server/routes/AuthRoutes.h"
#include "server/routes/Router.h"
#include "server/routes/SpeechRoutes.h"
#include "server/routes/StreamRoutes.h"
#include "server/services/AccountService.h"
#include "server/services/Crypto.h"
#include "server/services/OpenAiChatModel.h"
#include "server/services/OpenAiSpeechEngine.h"
#include "server/services/PocketsphinxEngine.h"
#include "server/services/ServerLog.h"
#include "server/services/SigningKey.h"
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

int fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "zazizeru-server: %s\n", message.c_str());
    return code;
}

std::unique_ptr<SpeechEngine> makeSpeechEngine(const ServerOptions& options, std::string& error) {
    if (options.stt == "openai") {
        auto client = UpstreamClient::fromUrl(options.sttUrl, error);
        if (!client) {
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
    if (const std::string missing = model.missingFiles(); !missing.empty())
        log::line("warning: " + missing + "; /transcribe will answer 502");
    if (!model.hasInterviewAdditions())
        log::line(
            "warning: the interview vocabulary and language model are not installed beside the program; "
            "recognising with the general English model alone");
    return std::make_unique<PocketsphinxEngine>(std::move(model), static_cast<std::size_t>(options.decoders));
}

} // namespace

int main(int argc, char** argv) {
    // Large buffers (request bodies, audio) get pages of their own that go back to the system when
    // freed. Left to itself the allocator raises this threshold after the first large free and then
    // keeps every worker thread's largest request in that thread's heap for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ServerOptions options;
    std::string error;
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

    const auto key = loadSigningKey(options.dataDir, error);
    if (!key)
        return fail(error);

    // Signals are taken by one thread with sigwait, so no worker is ever interrupted.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        AccountStore store(options.dataDir + "/accounts.sqlite");
        PasswordHasher hasher;
        TokenSigner signer(*key);
        RateLimits limits;
        Mailer mailer(options.dataDir + "/outbox");
        AccountService accounts(store, hasher, signer, limits, mailer,
                                {options.accessTtl, options.refreshTtl, 3600});

        auto speech = makeSpeechEngine(options, error);
        if (!speech)
            return fail(error, 2);

        std::unique_ptr<AnswerModel> model;
        std::string modelOrigin;
        if (!options.llmUrl.empty()) {
            auto client = UpstreamClient::fromUrl(options.llmUrl, error);
            if (!client)
                return fail("ZAZ_LLM_URL: " + error, 2);
            client->setReadTimeoutSeconds(options.upstreamTimeout + 5);
            modelOrigin = client->origin();
            model =
                std::make_unique<OpenAiChatModel>(std::move(*client), options.llmModel, options.llmApiKey);
        }

        TranscriptionStreams::Limits streamLimits;
        streamLimits.idleTimeout = std::chrono::seconds(options.streamIdleTimeout);
        TranscriptionStreams streams(*speech, streamLimits);

        Router router;
        AuthRoutes authRoutes(accounts, ZAZ_SERVER_VERSION);
        SpeechRoutes speechRoutes(accounts, *speech);
        StreamRoutes streamRoutes(accounts, streams);
        AnswerRoutes answerRoutes(accounts, model.get(), std::chrono::seconds(options.upstreamTimeout));
        authRoutes.addTo(router);
        speechRoutes.addTo(router);
        streamRoutes.addTo(router);
        answerRoutes.addTo(router);

        HttpServer::Config config;
        config.host = options.host;
        config.port = options.port;
        config.threads = static_cast<std::size_t>(options.threads);
        config.maxConnections = static_cast<std::size_t>(options.maxConnections);
        config.maxConnectionsPerAddress = static_cast<std::size_t>(options.connectionsPerAddress());
        config.maxBodyBytes = [&router](const std::string& method, const std::string& path) {
            return router.maxBodyBytes(method, path);
        };
        config.tlsCert = options.tlsCert;
        config.tlsKey = options.tlsKey;
        config.behindProxy = options.behindProxy;
        HttpServer server(
            config, [&router](const Request& request) { return router.dispatch(request); },
            [](const std::string& method, const std::string& path, int status, long long ms) {
                log::line(log::printable(method) + " " + log::printable(path) + " " + std::to_string(status) +
                          " " + std::to_string(ms) + "ms");
            });
        if (!server.bind(error))
            return fail(error);

        const std::string hostText =
            options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
        log::line(std::string("speech engine: ") + speech->name() + "; language model: " +
                  (model ? options.llmModel + " at " + modelOrigin : std::string("not configured")));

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
        sigwait(&stopSignals, &signal);
        if (server.running())
            log::line(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        server.stop();
        loop.join();
        if (!ran)
            return fail("the listening loop failed");
        log::line("stopped");
    } catch (const std::exception& exception) {
        return fail(std::string("cannot start: ") + exception.what());
    }
    return 0;
}
