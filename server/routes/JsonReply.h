#pragma once

#include "server/http/Message.h"
#include "server/services/Failure.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zaz::server::reply {

// Compact JSON; text that is not UTF-8 is replaced rather than thrown on.
std::string dump(const nlohmann::json& value);
Reply json(int status, const nlohmann::json& body);
Reply detail(int status, const std::string& text);
int statusFor(Failure::Kind kind);
Reply failure(const Failure& failure);

// The request body as a JSON object, or the reason it is not one. Its size was bounded while it
// was read (each route declares its limit); its nesting is bounded here.
Result<nlohmann::json> parseObject(std::string_view body);

// Reads one member of a JSON object. Absent (or null) optional members leave `out` as it was.
std::optional<Failure> readString(const nlohmann::json& object, const char* key, std::string& out,
                                  bool required, std::size_t maxBytes = 1024 * 1024);
std::optional<Failure> readBool(const nlohmann::json& object, const char* key, bool& out);

// The token of an "Authorization: Bearer …" header, empty when there is none.
std::string bearerToken(const Request& request);

} // namespace zaz::server::reply
