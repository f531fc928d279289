#include "server/ServerOptions.h"

#include "server/services/ModelSource.h"
#include "server/services/Validation.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace zaz::server {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool parseNumber(const std::string& text, long long minimum, long long maximum, long long& out) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return false;
    out = value;
    return true;
}

std::string defaultDataDir() {
    const std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return xdg + "/zazizeru-server";
    const std::string home = env("HOME");
    return (home.empty() ? std::string(".") : home) + "/.local/share/zazizeru-server";
}

} // namespace

std::string ServerOptions::help() {
    return R"(Usage: zazizeru-server [OPTIONS]

The ZazizeRU backend service: accounts and tokens, speech-to-text and streamed answers.

Options:
  --listen HOST:PORT      address to listen on (default 127.0.0.1:8787; PORT 0 picks a free
                          port, printed in the "listening on" log line; IPv6 as [::1]:8787)
  --data-dir DIR          accounts database, signing key and mail outbox
                          (default $XDG_DATA_HOME/zazizeru-server, else ~/.local/share/zazizeru-server)
  --database URL          where accounts, logins and (for PostgreSQL) rate-limit counters live:
                          sqlite:///PATH (default sqlite://DATA/accounts.sqlite) or
                          postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME[?OPTIONS], which several
                          replicas can share; the password may instead come from PGPASSWORD or
                          ~/.pgpass. Also ZAZ_DATABASE_URL. The schema is brought up to date at
                          start; a database newer than this program is refused
  --signing-key-file FILE token signing key file (base64url, at least 32 bytes), read and never
                          written: replicas share one key this way (also ZAZ_JWT_KEY_FILE)
  --access-ttl SECONDS    access token lifetime (default 900)
  --refresh-ttl SECONDS   refresh token lifetime (default 2592000, 30 days)
  --refresh-reuse-interval SECONDS
                          a spent refresh token presented again less than this long after it
                          was exchanged is exchanged again (two requests of one client that
                          refreshed at once); later, it ends that login (default 30; 0: never)
  --threads N             worker threads; each open /answer stream holds one (default 256)
  --max-connections N     open connections at once, all clients together (default 1024)
  --max-connections-per-address N
                          open connections at once from one client address (default 32; 0 for
                          no cap, the default with --behind-proxy, where every connection comes
                          from the proxy and the proxy limits each client)
  --upstream-timeout SECONDS
                          give up an answer when the model sends nothing for this long (default 60)
  --drain-timeout SECONDS on SIGTERM or SIGINT, stop taking connections and let open requests
                          and answer streams finish for at most this long; streams still open
                          then end with an error (default 30)
  --stream-idle-timeout SECONDS
                          close a transcription stream nobody has sent to for this long, giving
                          its speech decoder back (default 30)
  --decoders N            offline speech decoders, each ~120 MiB and one request or stream at a
                          time (default 2)
  --tls-cert FILE         serve HTTPS with this PEM certificate (chain)...
  --tls-key FILE          ...and this PEM private key (both or neither)
  --behind-proxy          allow plain HTTP on a non-loopback address because a TLS-terminating
                          reverse proxy is in front; the client address for rate limiting is
                          then the last X-Forwarded-For entry (the proxy must set it)
  -h, --help              show this help
  --version               show the version

Without TLS the service refuses to listen on anything but a loopback address unless
--behind-proxy is given. TLS is provided by OpenSSL through Boost.Asio.

Environment:
  ZAZ_JWT_SECRET          token signing secret, at least 32 characters; without it (or a key file)
                          a random key is made on first start in DATA/jwt-signing.key (mode 0600).
                          The database keeps a fingerprint (a hash) of the key in use; on a
                          shared PostgreSQL database a replica with another key refuses to start
  ZAZ_LLM_URL             base URL of an OpenAI-compatible API, e.g. http://127.0.0.1:11434/v1.
                          Unset: the service looks for one on this machine (see below); without
                          one, /answer replies with an [ERROR: ...] event
  ZAZ_LLM_MODEL           model name sent to it (default "default"; for a model server found on
                          this machine, the first model it lists)
  ZAZ_LLM_AUTODETECT      where to look for a model server when ZAZ_LLM_URL is not set: at start,
                          and again (at most every 30 s) when an answer is wanted while none was
                          found, each address is asked for GET /models. Unset: the usual ones,
                          http://127.0.0.1:11434/v1 (Ollama), http://127.0.0.1:8080/v1
                          (llama.cpp) and http://127.0.0.1:1234/v1 (LM Studio); 0: never look;
                          or a list of base URLs on this machine, separated by spaces or commas
  ZAZ_LLM_API_KEY         bearer key for it (optional)
  ZAZ_STT                 speech-to-text engine: pocketsphinx (default, offline English) or openai
  ZAZ_STT_URL             base URL of an OpenAI-compatible API with /audio/transcriptions (openai)
  ZAZ_STT_MODEL           model name for openai (default "whisper-1"); for pocketsphinx a model
                          folder laid out like /usr/share/pocketsphinx/model/en-us
  ZAZ_STT_API_KEY         bearer key for the speech API (optional)
  ZAZ_SMTP_URL            mail relay for password reset mails: smtp://host:port (STARTTLS when
                          the relay is not on this machine; required when it asks for a password)
                          or smtps://host:port; user and password may be part of the URL.
                          Unset: mails are written to DATA/outbox
  ZAZ_SMTP_USER, ZAZ_SMTP_PASSWORD
                          credentials for the relay, instead of putting them into the URL
  ZAZ_SMTP_TIMEOUT        seconds one delivery may take before it is given up (default 30)
  ZAZ_MAIL_FROM           sender address of the mails (default no-reply@zazizeru.localhost)

Mail is sent in the background: a request never waits for the relay, and each mail's outcome
is one log line.

Files in the data folder: accounts.sqlite (WAL), jwt-signing.key, outbox/*.eml (password reset
mails when no relay is set, for a relay or a person to pick up).

Logging: one line per request on stderr (method, path, status, milliseconds); never bodies,
passwords, tokens or keys. SIGINT or SIGTERM stop the service cleanly (see --drain-timeout).
)";
}

bool ServerOptions::parse(int argc, char** argv, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        long long number = 0;
        if (name == "-h" || name == "--help") {
            action = Action::Help;
            return true;
        } else if (name == "--version") {
            action = Action::Version;
            return true;
        } else if (name == "--behind-proxy") {
            behindProxy = true;
        } else if (name == "--listen") {
            if (!takeValue())
                return false;
            const auto colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--listen expects HOST:PORT";
                return false;
            }
            host = value.substr(0, colon);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            if (!parseNumber(value.substr(colon + 1), 0, 65535, number)) {
                error = "--listen: the port must be a number from 0 to 65535";
                return false;
            }
            port = static_cast<int>(number);
        } else if (name == "--data-dir") {
            if (!takeValue())
                return false;
            dataDir = value;
        } else if (name == "--access-ttl" || name == "--refresh-ttl") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 1, 10LL * 365 * 24 * 3600, number)) {
                error = name + " expects a number of seconds (at least 1)";
                return false;
            }
            (name == "--access-ttl" ? accessTtl : refreshTtl) = number;
        } else if (name == "--refresh-reuse-interval") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 0, 3600, number)) {
                error = "--refresh-reuse-interval expects a number of seconds from 0 to 3600";
                return false;
            }
            refreshReuseInterval = number;
        } else if (name == "--threads") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 2, 4096, number)) {
                error = "--threads expects a number from 2 to 4096";
                return false;
            }
            threads = static_cast<int>(number);
        } else if (name == "--max-connections" || name == "--max-connections-per-address") {
            if (!takeValue())
                return false;
            const bool total = name == "--max-connections";
            if (!parseNumber(value, total ? 1 : 0, 1000000, number)) {
                error = name + (total ? " expects a number from 1 to 1000000"
                                      : " expects a number from 0 to 1000000");
                return false;
            }
            (total ? maxConnections : maxConnectionsPerAddress) = static_cast<int>(number);
        } else if (name == "--upstream-timeout" || name == "--drain-timeout" ||
                   name == "--stream-idle-timeout") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 1, 3600, number)) {
                error = name + " expects a number of seconds from 1 to 3600";
                return false;
            }
            (name == "--upstream-timeout" ? upstreamTimeout
             : name == "--drain-timeout"  ? drainTimeout
                                          : streamIdleTimeout) = static_cast<int>(number);
        } else if (name == "--database") {
            if (!takeValue())
                return false;
            databaseUrl = value;
        } else if (name == "--signing-key-file") {
            if (!takeValue())
                return false;
            signingKeyFile = value;
        } else if (name == "--decoders") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 1, 64, number)) {
                error = "--decoders expects a number from 1 to 64";
                return false;
            }
            decoders = static_cast<int>(number);
        } else if (name == "--tls-cert") {
            if (!takeValue())
                return false;
            tlsCert = value;
        } else if (name == "--tls-key") {
            if (!takeValue())
                return false;
            tlsKey = value;
        } else {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
    }
    if (tlsCert.empty() != tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (dataDir.empty())
        dataDir = defaultDataDir();
    if (databaseUrl.empty())
        databaseUrl = env("ZAZ_DATABASE_URL");
    if (signingKeyFile.empty())
        signingKeyFile = env("ZAZ_JWT_KEY_FILE");

    llmUrl = env("ZAZ_LLM_URL");
    const std::string autodetect = env("ZAZ_LLM_AUTODETECT");
    if (autodetect.empty() || autodetect == "1") {
        llmLookIn = ModelSource::kUsualAddresses;
    } else if (autodetect != "0") {
        std::string item;
        for (std::size_t i = 0; i <= autodetect.size(); ++i) {
            const char c = i < autodetect.size() ? autodetect[i] : ' ';
            if (c != ' ' && c != ',') {
                item += c;
                continue;
            }
            if (item.empty())
                continue;
            // Only this machine: a model server found by itself gets the interview's text.
            const bool loopback = item.rfind("http://127.", 0) == 0 ||
                                  item.rfind("http://localhost:", 0) == 0 ||
                                  item.rfind("http://[::1]:", 0) == 0;
            if (!loopback) {
                error = "ZAZ_LLM_AUTODETECT: " + item +
                        " is not an http:// address on this machine (0 turns looking off; ZAZ_LLM_URL names "
                        "any other model server)";
                return false;
            }
            llmLookIn.push_back(item);
            item.clear();
        }
    }
    llmModel = env("ZAZ_LLM_MODEL");
    llmApiKey = env("ZAZ_LLM_API_KEY");
    if (const auto engine = env("ZAZ_STT"); !engine.empty())
        stt = engine;
    if (stt != "pocketsphinx" && stt != "openai") {
        error = "ZAZ_STT must be pocketsphinx or openai";
        return false;
    }
    sttUrl = env("ZAZ_STT_URL");
    sttModel = env("ZAZ_STT_MODEL");
    sttApiKey = env("ZAZ_STT_API_KEY");
    if (stt == "openai" && sttUrl.empty()) {
        error = "ZAZ_STT=openai needs ZAZ_STT_URL";
        return false;
    }
    smtpUrl = env("ZAZ_SMTP_URL");
    smtpUser = env("ZAZ_SMTP_USER");
    smtpPassword = env("ZAZ_SMTP_PASSWORD");
    if (const auto timeout = env("ZAZ_SMTP_TIMEOUT"); !timeout.empty()) {
        long long number = 0;
        if (!parseNumber(timeout, 1, 600, number)) {
            error = "ZAZ_SMTP_TIMEOUT expects a number of seconds from 1 to 600";
            return false;
        }
        smtpTimeout = static_cast<int>(number);
    }
    if (const auto from = env("ZAZ_MAIL_FROM"); !from.empty()) {
        if (!validation::isEmail(from)) {
            error = "ZAZ_MAIL_FROM must be a plain address such as no-reply@example.com";
            return false;
        }
        mailFrom = from;
    }
    return true;
}

bool ServerOptions::loopbackHost() const {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

int ServerOptions::connectionsPerAddress() const {
    if (maxConnectionsPerAddress >= 0)
        return maxConnectionsPerAddress;
    return behindProxy ? 0 : 32;
}

} // namespace zaz::server
