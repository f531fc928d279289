#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountStore.h"
#include "server/services/ModelSource.h"

#include <string>

namespace zaz::server {

// /health: the service is up, whether its database answers, and which language model and speech
// engine it works with (never a key or a password). Without its database it answers 503, so a
// load balancer takes the replica out until the database is back.
class HealthRoutes {
public:
    struct Speech {
        std::string engine;
        std::string status; // "ok", or "unavailable" when its model is missing
    };

    HealthRoutes(const ModelSource& models, Speech speech, AccountStore& store, std::string version);
    void addTo(Router& router);

private:
    Reply health() const;

    const ModelSource& m_models;
    Speech m_speech;
    AccountStore& m_store;
    std::string m_version;
};

} // namespace zaz::server
