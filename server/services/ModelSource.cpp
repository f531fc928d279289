/*
 * Chooses the language model /answer uses. create builds one for a configured URL or else runs a
 * first look through the lookIn addresses. lookForOne asks each address, through the injected
 * lister, for its model ids and builds an OpenAiChatModel for the first usable one. current hands
 * out that model and, while there is none, starts another look at most once per kLookAgainSeconds.
 * m_mutex guards the model, status and last-look time, and m_lookMutex lets one look run at a
 * time.
 */
#include "server/services/ModelSource.h"

#include "server/http/UpstreamClient.h"
#include "server/services/JsonText.h"
#include "server/services/OpenAiChatModel.h"
#include "server/services/ServerLog.h"

namespace zaz::server {
namespace {

constexpr std::size_t kMaxModelListBytes = 1024 * 1024;

// Builds a client for the URL with the given read timeout and wraps it; when fromUrl rejects the
// URL this returns null and leaves fromUrl's message in error.
std::unique_ptr<AnswerModel> modelAt(const std::string& url, const std::string& name,
                                     const std::string& apiKey, int readTimeoutSeconds, std::string& error) {
    auto client = UpstreamClient::fromUrl(url, error);
    if (!client)
        return nullptr;
    client->setReadTimeoutSeconds(readTimeoutSeconds);
    return std::make_unique<OpenAiChatModel>(std::move(*client), name, apiKey);
}

// Puts ", " between items, so {"a", "b"} gives "a, b" and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

} // namespace

const std::vector<std::string> ModelSource::kUsualAddresses = {
    "http://127.0.0.1:11434/v1", // Ollama
    "http://127.0.0.1:8080/v1",  // llama.cpp's server
    "http://127.0.0.1:1234/v1",  // LM Studio
};

std::unique_ptr<ModelSource> ModelSource::create(Settings settings, const Clock& clock, std::string& error,
                                                 Lister lister) {
    // The constructor is private, so this is the only way to get a ModelSource.
    std::unique_ptr<ModelSource> source(new ModelSource(std::move(settings), clock, std::move(lister)));
    const Settings& chosen = source->m_settings;
    if (!chosen.url.empty()) {
        const std::string name = chosen.model.empty() ? "default" : chosen.model;
        source->m_model = modelAt(chosen.url, name, chosen.apiKey, chosen.readTimeoutSeconds, error);
        // Only an unusable configured URL makes create fail; without a URL create always returns a
        // source, even when the look finds nothing.
        if (!source->m_model)
            return nullptr;
        source->m_status = {true, chosen.url, name};
        log::line("language model: " + name + " at " + source->m_status.url);
        return source;
    }
    // An empty lookIn means no model and no later looks: current returns null at once.
    if (chosen.lookIn.empty()) {
        log::line("language model: not configured, and not looked for (ZAZ_LLM_AUTODETECT=0)");
        return source;
    }
    log::line("language model: ZAZ_LLM_URL is not set; looking at " + joined(chosen.lookIn));
    // The first look logs why each address failed; the looks current starts stay quiet except when
    // one finds a model.
    source->lookForOne(false);
    return source;
}

ModelSource::ModelSource(Settings settings, const Clock& clock, Lister lister)
    : m_settings(std::move(settings))
    , m_clock(clock)
    , m_lister(std::move(lister)) {}

Result<std::vector<std::string>> ModelSource::listModels(const std::string& baseUrl) {
    const auto fail = [](std::string why) { return Failure{Failure::Kind::Upstream, std::move(why)}; };
    std::string error;
    auto client = UpstreamClient::fromUrl(baseUrl, error);
    if (!client)
        return fail(error);
    // A server on this machine answers at once or not at all.
    client->setConnectTimeoutSeconds(1);
    client->setReadTimeoutSeconds(3);
    const auto reply = client->get("/models", {{"Accept", "application/json"}}, kMaxModelListBytes);
    // Nothing listening is reported as Unavailable, which lookForOne treats as the usual, unlogged
    // case; every other failure is Upstream.
    if (reply.unreachable)
        return Failure{Failure::Kind::Unavailable, "nothing listens there"};
    if (!reply.delivered)
        return fail(reply.error.empty() ? "no answer" : reply.error);
    if (reply.status != 200)
        return fail("/models answered HTTP " + std::to_string(reply.status));
    const auto list = json::parse(reply.body);
    // find is only called on an object; the expected shape is an object whose "data" array holds
    // objects with string ids.
    const auto data = list.is_object() ? list.find("data") : list.end();
    if (!list.is_object() || data == list.end() || !data->is_array())
        return fail("/models answered with something other than a model list");
    std::vector<std::string> ids;
    // Entries without a non-empty string id are skipped, so the list can come back empty even when
    // data has items.
    for (const auto& entry : *data) {
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string() &&
            !entry["id"].get_ref<const std::string&>().empty())
            ids.push_back(entry["id"].get<std::string>());
    }
    return ids;
}

AnswerModel* ModelSource::current() {
    {
        std::lock_guard lock(m_mutex);
        // Fast path: a model already set, or looking switched off, needs no look; once set, the
        // model is kept.
        if (m_model || m_settings.lookIn.empty())
            return m_model.get();
    }
    // Threads that find no model wait here. After the first finishes its look, the re-check below
    // lets the others take its model, or return null without looking while it is under 30 s old.
    std::lock_guard looking(m_lookMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_model)
            return m_model.get();
        // Example: with the last look at 100 s, a call at 120 s returns null and one at 130 s
        // looks again.
        if (m_lastLook && m_clock.nowSeconds() - *m_lastLook < kLookAgainSeconds)
            return nullptr;
    }
    // The look runs without m_mutex, so status() and the fast path are not held up by the network
    // calls.
    lookForOne(true);
    std::lock_guard lock(m_mutex);
    return m_model.get();
}

ModelSource::Status ModelSource::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void ModelSource::lookForOne(bool quietWhenNone) {
    {
        std::lock_guard lock(m_mutex);
        // Stamped before looking, so the 30 s count from the start of a slow look.
        m_lastLook = m_clock.nowSeconds();
    }
    for (const auto& url : m_settings.lookIn) {
        const auto listed = m_lister(url);
        if (!listed.ok()) {
            // Nothing listening is the usual case; anything else is worth a line.
            if (listed.failure().kind != Failure::Kind::Unavailable && !quietWhenNone)
                log::line("language model: " + url +
                          " is not a usable model server: " + listed.failure().detail);
            continue;
        }
        // An empty list is skipped only when no model name is configured; with a name set, the
        // server is used anyway.
        if (listed.value().empty() && m_settings.model.empty()) {
            if (!quietWhenNone)
                log::line("language model: " + url + " lists no models");
            continue;
        }
        const std::string name = m_settings.model.empty() ? listed.value().front() : m_settings.model;
        std::string error;
        // A server found on this machine never gets the key meant for the configured one.
        auto model = modelAt(url, name, {}, m_settings.readTimeoutSeconds, error);
        // An address fromUrl rejects is passed over without a log line.
        if (!model)
            continue;
        std::lock_guard lock(m_mutex);
        m_model = std::move(model);
        m_status = {true, url, name};
        log::line("language model: found " + name + " at " + url);
        return;
    }
    // Reached only when no address gave a model.
    if (!quietWhenNone)
        log::line("language model: none found; answers need one (set ZAZ_LLM_URL, see the README)");
}

} // namespace zaz::server
