#pragma once

#include "server/services/AnswerModel.h"
#include "server/services/Clock.h"
#include "server/services/Failure.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zaz::server {

// The language model /answer uses: the one configured with ZAZ_LLM_URL, or else one found on
// this machine. Finding looks for an OpenAI-compatible server at a few usual loopback addresses
// (asking each for GET /models), at start and again, at most every 30 s, when an answer is
// wanted while none was found. Safe to use from many threads.
class ModelSource {
public:
    struct Settings {
        std::string url;    // empty: look for one
        std::string model;  // empty: "default" for a configured URL, the first listed for a found one
        std::string apiKey; // sent to a configured URL only
        int readTimeoutSeconds = 65;
        std::vector<std::string> lookIn; // where to look when url is empty; empty: never look
    };
    struct Status {
        bool available = false;
        std::string url; // without credentials
        std::string name;
    };
    // The model ids a model server lists at GET <baseUrl>/models, or why there are none.
    using Lister = std::function<Result<std::vector<std::string>>(const std::string& baseUrl)>;

    static constexpr std::int64_t kLookAgainSeconds = 30;
    static const std::vector<std::string> kUsualAddresses;

    // Fails when the configured URL cannot be used (say, it is not http:// or https://).
    static std::unique_ptr<ModelSource> create(Settings settings, const Clock& clock, std::string& error,
                                               Lister lister = listModels);
    // Asks a real model server, bounded in time and size.
    static Result<std::vector<std::string>> listModels(const std::string& baseUrl);

    // The model to answer with, looking for one first when it is time to; null when there is none.
    AnswerModel* current();
    Status status() const;

private:
    ModelSource(Settings settings, const Clock& clock, Lister lister);
    // One look at every address, in order; the first that lists a model wins.
    void lookForOne(bool quietWhenNone);

    Settings m_settings;
    const Clock& m_clock;
    Lister m_lister;

    std::mutex m_lookMutex; // one look at a time; others wait for its outcome
    mutable std::mutex m_mutex;
    std::unique_ptr<AnswerModel> m_model;
    Status m_status;
    std::optional<std::int64_t> m_lastLook;
};

} // namespace zaz::server
