#include "server/routes/HealthRoutes.h"

#include "server/routes/JsonReply.h"

namespace zaz::server {

HealthRoutes::HealthRoutes(const ModelSource& models, Speech speech, std::string version)
    : m_models(models)
    , m_speech(std::move(speech))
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
    return reply::json(200, {{"status", "healthy"},
                             {"version", m_version},
                             {"model", modelPart},
                             {"speech", {{"engine", m_speech.engine}, {"status", m_speech.status}}}});
}

} // namespace zaz::server
