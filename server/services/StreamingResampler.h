#pragma once

#include <cstdint>
#include <span>
#include <vector>

typedef struct soxr* soxr_t;

namespace zaz::server {

// Converts audio that arrives in pieces to another rate, with the same filter as wav::resampleInto
// and its state carried from piece to piece, so the pieces come out as the whole would.
class StreamingResampler {
public:
    StreamingResampler(int inputRate, int outputRate);
    ~StreamingResampler();
    StreamingResampler(const StreamingResampler&) = delete;
    StreamingResampler& operator=(const StreamingResampler&) = delete;

    // False when the resampler could not be made.
    bool valid() const;
    // Appends what `piece` yields to `out`; false (and `out` as it was) when the resampler failed.
    bool push(std::span<const std::int16_t> piece, std::vector<std::int16_t>& out);
    // Appends the samples the filter still holds; the stream is over after this.
    bool flush(std::vector<std::int16_t>& out);

private:
    bool run(const std::int16_t* input, std::size_t length, std::vector<std::int16_t>& out);

    int m_inputRate;
    int m_outputRate;
    soxr_t m_soxr = nullptr;
};

} // namespace zaz::server
