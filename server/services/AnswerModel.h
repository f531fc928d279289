#pragma once

#include "server/http/Cancellation.h"
#include "server/services/Failure.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace zaz::server {

// A chat model that streams its reply. Implementations are safe to call from many threads.
class AnswerModel {
public:
    // Gets each fragment as the model produces it; false stops the generation.
    using FragmentSink = std::function<bool(const std::string& fragment)>;

    virtual ~AnswerModel() = default;
    // Returns when the reply is complete, has failed, or was cancelled.
    virtual Result<Done> stream(const nlohmann::json& messages, const FragmentSink& onFragment,
                                Cancellation& cancellation) = 0;
};

} // namespace zaz::server
