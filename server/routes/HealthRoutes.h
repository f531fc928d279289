#pragma once

#include "server/routes/Router.h"
#include "server/services/ModelSource.h"

#include <string>

namespace zaz::server {

// /health: the service is up, and which language model and speech engine it works with (never a
// key or a password).
class HealthRoutes {
public:
    struct Speech {
        std::string engine;
        std::string status; // "ok", or "unavailable" when its model is missing
    };

    HealthRoutes(const ModelSource& models, Speech speech, std::string version);
    void addTo(Router& router);

private:
    Reply health() const;

    const ModelSource& m_models;
    Speech m_speech;
    std::string m_version;
};

} // namespace zaz::server
