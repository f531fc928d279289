#include "server/routes/Authenticated.h"

#include "server/routes/JsonReply.h"

namespace zaz::server::reply {

Result<nlohmann::json> authenticatedBody(AccountService& accounts, const Request& request) {
    const std::string token = bearerToken(request);
    if (token.empty())
        return Failure{Failure::Kind::Unauthorized, "Not authenticated"};
    if (const auto caller = accounts.authenticate(token); !caller.ok())
        return caller.failure();
    return parseObject(request.body);
}

} // namespace zaz::server::reply
