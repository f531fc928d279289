/*
 * Declares the /transcribe handler. It checks the caller through AccountService and passes decoded
 * audio to the SpeechEngine; both are held by reference.
 */
#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountService.h"
#include "server/services/SpeechEngine.h"

namespace zaz::server {

// /transcribe
class SpeechRoutes {
public:
    SpeechRoutes(AccountService& accounts, SpeechEngine& engine);
    void addTo(Router& router);

private:
    Reply transcribe(const Request& request);

    AccountService& m_accounts;
    SpeechEngine& m_engine;
};

} // namespace zaz::server
