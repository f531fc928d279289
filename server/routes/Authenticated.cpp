/*
 * Turns a request's bearer token into the caller's access claims, failing as Unauthorized when the
 * header carries no token. authenticatedBody parses the JSON body only after that check passes.
 */
#include "server/routes/Authenticated.h"

#include "server/routes/JsonReply.h"

namespace zaz::server::reply {

Result<AccessClaims> caller(AccountService& accounts, const Request& request) {
    const std::string token = bearerToken(request);
    if (token.empty())
        return Failure{Failure::Kind::Unauthorized, "Not authenticated"};
    return accounts.authenticate(token);
}

Result<nlohmann::json> authenticatedBody(AccountService& accounts, const Request& request) {
    if (const auto who = caller(accounts, request); !who.ok())
        return who.failure();
    return parseObject(request.body);
}

} // namespace zaz::server::reply
