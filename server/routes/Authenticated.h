#pragma once

#include "server/http/Message.h"
#include "server/services/AccountService.h"
#include "server/services/Failure.h"

#include <nlohmann/json.hpp>

namespace zaz::server::reply {

// Who sent the request, from its bearer token.
Result<AccessClaims> caller(AccountService& accounts, const Request& request);

// The JSON object body of a request from a signed-in caller, or why the request is turned away:
// the caller is checked first, so a stranger learns nothing about what the body should hold.
Result<nlohmann::json> authenticatedBody(AccountService& accounts, const Request& request);

} // namespace zaz::server::reply
