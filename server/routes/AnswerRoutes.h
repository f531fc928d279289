#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountService.h"
#include "server/services/AnswerRequest.h"
#include "server/services/ModelSource.h"

#include <chrono>

namespace zaz::server {

// /answer: the reply is text/event-stream, fragment by fragment.
class AnswerRoutes {
public:
    // Without a model (none configured or found), a request is answered with an error event.
    AnswerRoutes(AccountService& accounts, ModelSource& models, std::chrono::milliseconds stallTimeout);
    void addTo(Router& router);

    static Result<AnswerRequest> parseRequest(const nlohmann::json& body);

private:
    Reply answer(const Request& request);

    AccountService& m_accounts;
    ModelSource& m_models;
    std::chrono::milliseconds m_stallTimeout;
};

} // namespace zaz::server
