#pragma once

#include "server/services/SpeechEngine.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace zaz::server {

// Offline English recognition. Decoders are costly and single-threaded, so a small pool is kept
// and made on first use.
class PocketsphinxEngine final : public SpeechEngine {
public:
    explicit PocketsphinxEngine(std::string modelDir, std::size_t maxDecoders = 2);
    ~PocketsphinxEngine() override;

    static std::string defaultModelDir();
    // Empty when the model files are all there, else what is missing.
    std::string checkModel() const;

    Result<std::string> transcribe(PcmAudio audio, const std::string& language) override;
    std::string name() const override { return "pocketsphinx"; }

private:
    ps_decoder_t* acquire(std::string& error);
    void release(ps_decoder_t* decoder);

    std::string m_modelDir;
    std::size_t m_maxDecoders;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<ps_decoder_t*> m_idle;
    std::size_t m_created = 0;
};

} // namespace zaz::server
