#pragma once

#include <optional>
#include <string>

namespace zaz::server {

// The command line and environment of zazizeru-server.
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string dataDir;
    long long accessTtl = 900;
    long long refreshTtl = 30LL * 24 * 3600;
    int threads = 256;
    int maxConnections = 1024;
    int maxConnectionsPerAddress = -1; // unset: 32, or no cap behind a proxy
    int upstreamTimeout = 60;          // seconds without a fragment before an answer is given up
    int streamIdleTimeout = 30;        // seconds before an untouched transcription stream is closed
    int decoders = 2;                  // offline speech decoders
    std::string tlsCert;
    std::string tlsKey;
    bool behindProxy = false;

    std::string llmUrl;
    std::string llmModel = "default";
    std::string llmApiKey;
    std::string stt = "pocketsphinx";
    std::string sttUrl;
    std::string sttModel;
    std::string sttApiKey;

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
