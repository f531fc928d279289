#pragma once

#include "server/services/SpeechEngine.h"
#include "server/services/StreamingResampler.h"

#include <functional>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace zaz::server {

// Decodes each piece as it arrives, so when the utterance ends only its last moments are left to
// search. Owns its decoder until destroyed, then hands it to `release`.
class PocketsphinxStream final : public SpeechStream {
public:
    PocketsphinxStream(ps_decoder_t* decoder, int sampleRate, std::function<void(ps_decoder_t*)> release);
    ~PocketsphinxStream() override;

    // False when the resampler would not start.
    bool started() const { return m_resampler.valid(); }

    Result<std::string> add(std::span<const std::int16_t> samples) override;
    Result<std::string> finish() override;

private:
    bool decode(std::span<const std::int16_t> samples);
    // Decodes what waits in m_pending, first setting the feature mean from it when none is set.
    bool decodePending();
    bool startUtterance();
    bool endUtterance();
    std::string heardSoFar() const;
    // Updates m_trailingQuiet with the samples appended to m_pending from `from` on.
    void countTrailingQuiet(std::size_t from);

    ps_decoder_t* m_decoder;
    // How the decoder normalised its features before it came to the stream. Decoding in pieces
    // switches it to a running mean, which also learns from what it hears: both are put back, so
    // whoever uses the decoder next (a stream or a whole file) finds it as it was.
    int m_normalisation = 0;
    std::vector<float> m_runningMean;
    std::function<void(ps_decoder_t*)> m_release;
    StreamingResampler m_resampler;
    std::vector<std::int16_t> m_pending; // resampled, not yet decoded
    std::string m_text;                  // of the utterances already ended
    std::size_t m_utteranceSamples = 0;
    std::size_t m_trailingQuiet = 0; // digital silence at the end of what was decoded or waits
    bool m_primed = false;
    bool m_inUtterance = false;
    bool m_finished = false;
};

} // namespace zaz::server
