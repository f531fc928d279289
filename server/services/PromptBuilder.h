#pragma once

#include "server/services/AnswerRequest.h"

#include <nlohmann/json.hpp>

namespace zaz::server::prompt {

// A request that carries only "question", every other field at its default, is a complete prompt
// of its own (classification, resume extraction) and goes to the model unwrapped.
bool isPassThrough(const AnswerRequest& request);

// The chat messages for the model.
nlohmann::json messages(const AnswerRequest& request);

} // namespace zaz::server::prompt
