#pragma once

#include "server/services/PocketsphinxSetup.h"
#include "server/services/SpeechEngine.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zaz::server {

// Offline English recognition. Decoders are costly and single-threaded, so a small pool is kept
// and made on first use.
class PocketsphinxEngine final : public SpeechEngine {
public:
    explicit PocketsphinxEngine(SpeechModel model, std::size_t maxDecoders = 2);
    ~PocketsphinxEngine() override;

    Result<std::string> transcribe(PcmAudio audio, const std::string& language) override;
    // Holds a decoder from now until the stream is destroyed; refused when none is free.
    Result<std::unique_ptr<SpeechStream>> openStream(int sampleRate, const std::string& language) override;
    std::string name() const override { return "pocketsphinx"; }
    // Empty when the model is complete; otherwise the first missing file.
    std::string missingModelFiles() const { return m_model.missingFiles(); }

private:
    // wait: for another request to give one back, rather than fail at once.
    ps_decoder_t* acquire(std::string& error, bool wait);
    void release(ps_decoder_t* decoder);

    SpeechModel m_model;
    std::size_t m_maxDecoders;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<ps_decoder_t*> m_idle;
    std::size_t m_created = 0;
};

} // namespace zaz::server
