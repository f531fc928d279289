#pragma once

#include "server/http/UpstreamClient.h"
#include "server/services/AnswerModel.h"

#include <string>

namespace zaz::server {

// Any OpenAI-compatible /chat/completions endpoint with "stream": true, relayed fragment by fragment.
class OpenAiChatModel final : public AnswerModel {
public:
    OpenAiChatModel(UpstreamClient client, std::string model, std::string apiKey);

    Result<Done> stream(const nlohmann::json& messages, const FragmentSink& onFragment,
                        Cancellation& cancellation) override;

private:
    UpstreamClient m_client;
    std::string m_model;
    std::string m_apiKey;
};

} // namespace zaz::server
