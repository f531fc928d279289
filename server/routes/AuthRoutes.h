#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountService.h"

#include <string>

namespace zaz::server {

// /auth/* and /health.
class AuthRoutes {
public:
    AuthRoutes(AccountService& accounts, std::string version);
    void addTo(Router& router);

private:
    Reply signup(const Request& request);
    Reply login(const Request& request);
    Reply me(const Request& request);
    Reply refresh(const Request& request);
    Reply checkUsername(const Request& request);
    Reply logout(const Request& request);
    Reply forgotPassword(const Request& request);
    Reply resetPassword(const Request& request);
    Reply health(const Request& request);

    AccountService& m_accounts;
    std::string m_version;
};

} // namespace zaz::server
