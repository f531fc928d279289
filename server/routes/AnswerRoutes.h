#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountService.h"
#include "server/services/AnswerModel.h"
#include "server/services/AnswerRequest.h"

#include <chrono>

namespace zaz::server {

// /answer: the reply is text/event-stream, fragment by fragment.
class AnswerRoutes {
public:
    // model may be null: the service then answers every request with an error event.
    AnswerRoutes(AccountService& accounts, AnswerModel* model, std::chrono::milliseconds stallTimeout);
    void addTo(Router& router);

    static Result<AnswerRequest> parseRequest(const nlohmann::json& body);

private:
    Reply answer(const Request& request);

    AccountService& m_accounts;
    AnswerModel* m_model;
    std::chrono::milliseconds m_stallTimeout;
};

} // namespace zaz::server
