/*
 * Maps the /auth endpoints to AccountService. Each handler reads a JSON object body, a bearer
 * token or a query parameter, checks the fields with length caps, makes one AccountService call
 * and turns the Result into a JSON reply or a failure reply. The endpoints that issue tokens share
 * one reply shape. Signup, login and forgot-password also pass along the client's address.
 */
#include "server/routes/AuthRoutes.h"

#include "server/routes/JsonReply.h"
#include "server/services/Validation.h"

namespace zaz::server {
namespace {

// Cap for email, username, password and token fields; device_id has its own cap of 256.
constexpr std::size_t kMaxField = 4096;

// Same JSON shape for signup, login and refresh; token_type is always "bearer".
Reply authReply(const AuthTokens& tokens) {
    return reply::json(200, {{"access_token", tokens.accessToken},
                             {"refresh_token", tokens.refreshToken},
                             {"token_type", "bearer"},
                             {"expires_in", tokens.expiresIn},
                             {"email", tokens.email},
                             {"username", tokens.username}});
}

Reply authResult(const Result<AuthTokens>& result) {
    return result.ok() ? authReply(result.value()) : reply::failure(result.failure());
}

} // namespace

AuthRoutes::AuthRoutes(AccountService& accounts)
    : m_accounts(accounts) {}

void AuthRoutes::addTo(Router& router) {
    // Only these eight method and path pairs are registered, with no body limit of their own given
    // here.
    router.add("POST", "/auth/signup", [this](const Request& r) { return signup(r); });
    router.add("POST", "/auth/login", [this](const Request& r) { return login(r); });
    router.add("GET", "/auth/me", [this](const Request& r) { return me(r); });
    router.add("POST", "/auth/refresh", [this](const Request& r) { return refresh(r); });
    router.add("GET", "/auth/check-username", [this](const Request& r) { return checkUsername(r); });
    router.add("POST", "/auth/logout", [this](const Request& r) { return logout(r); });
    router.add("POST", "/auth/forgot-password", [this](const Request& r) { return forgotPassword(r); });
    router.add("POST", "/auth/reset-password", [this](const Request& r) { return resetPassword(r); });
}

Reply AuthRoutes::signup(const Request& request) {
    const auto body = reply::parseObject(request.body);
    if (!body.ok())
        return reply::failure(body.failure());
    std::string email, username, password, deviceId;
    // Email, username and password are required and device_id is optional; the first problem found
    // is returned and AccountService is not called.
    for (const auto& problem : {reply::readString(body.value(), "email", email, true, kMaxField),
                                reply::readString(body.value(), "username", username, true, kMaxField),
                                reply::readString(body.value(), "password", password, true, kMaxField),
                                reply::readString(body.value(), "device_id", deviceId, false, 256)}) {
        if (problem)
            return reply::failure(*problem);
    }
    return authResult(m_accounts.signup(email, username, password, deviceId, request.clientAddress));
}

Reply AuthRoutes::login(const Request& request) {
    const auto body = reply::parseObject(request.body);
    if (!body.ok())
        return reply::failure(body.failure());
    std::string email, password, deviceId;
    for (const auto& problem : {reply::readString(body.value(), "email", email, true, kMaxField),
                                reply::readString(body.value(), "password", password, true, kMaxField),
                                reply::readString(body.value(), "device_id", deviceId, false, 256)}) {
        if (problem)
            return reply::failure(*problem);
    }
    return authResult(m_accounts.login(email, password, deviceId, request.clientAddress));
}

Reply AuthRoutes::me(const Request& request) {
    // A request with no token is refused with 401 without calling AccountService.
    const std::string token = reply::bearerToken(request);
    if (token.empty())
        return reply::detail(401, "Not authenticated");
    const auto profile = m_accounts.profile(token);
    if (!profile.ok())
        return reply::failure(profile.failure());
    return reply::json(200, {{"email", profile.value().email}, {"username", profile.value().username}});
}

Reply AuthRoutes::refresh(const Request& request) {
    const auto body = reply::parseObject(request.body);
    if (!body.ok())
        return reply::failure(body.failure());
    std::string token;
    if (auto problem = reply::readString(body.value(), "refresh_token", token, true, kMaxField))
        return reply::failure(*problem);
    return authResult(m_accounts.refresh(token));
}

Reply AuthRoutes::checkUsername(const Request& request) {
    // Only a missing parameter is refused here; a present but empty value goes on to
    // checkUsername.
    if (!request.hasQuery("username"))
        return reply::detail(422, "Query parameter 'username' is required");
    // Why a name is not available tells a form whether to show the rule or ask for another name.
    switch (m_accounts.checkUsername(request.queryValue("username"))) {
    case AccountService::UsernameCheck::Available:
        return reply::json(200, {{"available", true}});
    // The invalid case returns the username rule text, so a form can show it to the user.
    case AccountService::UsernameCheck::Invalid:
        return reply::json(
            200, {{"available", false}, {"reason", "invalid"}, {"detail", validation::kUsernameRule}});
    // Taken breaks out to the shared reply after the switch, which also covers any value outside
    // the listed cases.
    case AccountService::UsernameCheck::Taken:
        break;
    }
    return reply::json(200, {{"available", false}, {"reason", "taken"}});
}

Reply AuthRoutes::logout(const Request& request) {
    const std::string token = reply::bearerToken(request);
    // Logout always answers 200, whether or not a token was given, and the outcome of
    // AccountService's logout is not looked at.
    if (!token.empty())
        m_accounts.logout(token);
    return reply::json(200, {{"message", "Logged out"}});
}

Reply AuthRoutes::forgotPassword(const Request& request) {
    const auto body = reply::parseObject(request.body);
    if (!body.ok())
        return reply::failure(body.failure());
    std::string email;
    if (auto problem = reply::readString(body.value(), "email", email, true, kMaxField))
        return reply::failure(*problem);
    // The result is not looked at, so this reply cannot reveal whether the email belongs to an
    // account.
    m_accounts.forgotPassword(email, request.clientAddress);
    // The same answer whether or not the account exists, and whether or not a mail was written.
    return reply::json(200,
                       {{"message", "If an account exists for this address, a reset mail is on its way"}});
}

Reply AuthRoutes::resetPassword(const Request& request) {
    const auto body = reply::parseObject(request.body);
    if (!body.ok())
        return reply::failure(body.failure());
    std::string token, password;
    for (const auto& problem : {reply::readString(body.value(), "token", token, true, kMaxField),
                                reply::readString(body.value(), "new_password", password, true, kMaxField)}) {
        if (problem)
            return reply::failure(*problem);
    }
    // Only a successful reset gets the success message; the message asks the user to log in again.
    const auto result = m_accounts.resetPassword(token, password);
    if (!result.ok())
        return reply::failure(result.failure());
    return reply::json(200, {{"message", "Password updated; please log in again"}});
}

} // namespace zaz::server
