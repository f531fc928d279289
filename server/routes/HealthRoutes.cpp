/*
 * Builds the /health reply from the model source's current status, the speech details and version
 * fixed at construction, and a live ping of the account store. Only the ping decides between 200
 * and 503.
 */
#include "server/routes/HealthRoutes.h"

#include "server/routes/JsonReply.h"
#include "server/services/ServerLog.h"

namespace zaz::server {

HealthRoutes::HealthRoutes(const ModelSource& models, Speech speech, AccountStore& store, std::string version)
    : m_models(models)
    , m_speech(std::move(speech))
    , m_store(store)
    , m_version(std::move(version)) {}

void HealthRoutes::addTo(Router& router) {
    router.add("GET", "/health", [this](const Request&) { return health(); });
}

Reply HealthRoutes::health() const {
    const ModelSource::Status model = m_models.status();
    nlohmann::json modelPart = {{"status", model.available ? "ok" : "none"}};
    if (model.available) {
        modelPart["url"] = model.url;
        modelPart["name"] = model.name;
    }
    // Why it cannot be reached (hosts, ports) is for the log, not for anyone who asks.
    bool healthy = true;
    // A DatabaseError from the ping marks the service unhealthy, and its text goes only to the
    // log. Any other exception thrown by the ping leaves this method, and Router::dispatch turns
    // it into a 500.
    try {
        m_store.ping();
    } catch (const DatabaseError& error) {
        healthy = false;
        log::line(std::string("health: ") + error.what());
    }
    const nlohmann::json databasePart = {{"status", healthy ? "ok" : "unreachable"}};
    return reply::json(healthy ? 200 : 503,
                       {{"status", healthy ? "healthy" : "unhealthy"},
                        {"version", m_version},
                        {"database", databasePart},
                        {"model", modelPart},
                        {"speech", {{"engine", m_speech.engine}, {"status", m_speech.status}}}});
}

} // namespace zaz::server
