/*
 * Declares the handlers behind the /auth routes. addTo registers each of them with a Router, and
 * every handler works through the one AccountService held by reference, so that service must
 * outlive this object.
 */
#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountService.h"

#include <string>

namespace zaz::server {

// /auth/*.
class AuthRoutes {
public:
    explicit AuthRoutes(AccountService& accounts);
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

    AccountService& m_accounts;
};

} // namespace zaz::server
