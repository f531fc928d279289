#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zaz::server {

// The command line and environment of zazizeru-server.
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string dataDir;
    std::string databaseUrl;    // empty: SQLite in the data folder
    std::string signingKeyFile; // empty: ZAZ_JWT_SECRET or the data folder's own key
    long long accessTtl = 900;
    long long refreshTtl = 30LL * 24 * 3600;
    long long refreshReuseInterval = 30;
    int threads = 256;
    int maxConnections = 1024;
    int maxConnectionsPerAddress = -1; // unset: 32, or no cap behind a proxy
    int upstreamTimeout = 60;          // seconds without a fragment before an answer is given up
    int drainTimeout = 30;             // seconds open requests and streams may finish in on a stop
    int streamIdleTimeout = 30;        // seconds before an untouched transcription stream is closed
    int decoders = 2;                  // offline speech decoders
    std::string tlsCert;
    std::string tlsKey;
    bool behindProxy = false;

    std::string llmUrl;
    std::string llmModel; // empty: "default", or the first a found model server lists
    // Where to look for a model server when ZAZ_LLM_URL is not set; empty: nowhere.
    std::vector<std::string> llmLookIn;
    std::string llmApiKey;
    std::string stt = "pocketsphinx";
    std::string sttUrl;
    std::string sttModel;
    std::string sttApiKey;

    std::string smtpUrl;
    std::string smtpUser;
    std::string smtpPassword;
    int smtpTimeout = 30;
    std::string mailFrom = "no-reply@zazizeru.localhost";

    enum class Action { Run, Help, Version };
    Action action = Action::Run;

    // Fills the options from argv and the environment; on a mistake returns false with error set.
    bool parse(int argc, char** argv, std::string& error);
    static std::string help();
    bool loopbackHost() const;
    // 0: no cap.
    int connectionsPerAddress() const;
};

} // namespace zaz::server
