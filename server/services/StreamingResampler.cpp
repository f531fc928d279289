/*
 * Wraps one soxr resampler for mono 16-bit samples. push feeds pieces to run, which grows the
 * output vector, lets soxr fill it and trims it to what was produced. flush calls run with no
 * input to drain the filter. Equal rates need no soxr and copy samples straight through.
 */
#include "server/services/StreamingResampler.h"

#include <soxr.h>

namespace zaz::server {

StreamingResampler::StreamingResampler(int inputRate, int outputRate)
    : m_inputRate(inputRate)
    , m_outputRate(outputRate) {
    if (inputRate == outputRate)
        return;
    // Interleaved int16 in and out, high quality, no dither.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error)
        m_soxr = nullptr;
}

StreamingResampler::~StreamingResampler() {
    if (m_soxr)
        soxr_delete(m_soxr);
}

bool StreamingResampler::valid() const {
    return m_inputRate == m_outputRate || m_soxr;
}

bool StreamingResampler::push(std::span<const std::int16_t> piece, std::vector<std::int16_t>& out) {
    if (m_inputRate == m_outputRate) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    }
    // An empty piece yields nothing and never reaches soxr, where a missing input would mean the
    // end of the stream.
    return !piece.empty() ? run(piece.data(), piece.size(), out) : true;
}

bool StreamingResampler::flush(std::vector<std::int16_t>& out) {
    return m_inputRate == m_outputRate || run(nullptr, 0, out);
}

bool StreamingResampler::run(const std::int16_t* input, std::size_t length, std::vector<std::int16_t>& out) {
    if (!m_soxr)
        return false;
    const std::size_t start = out.size();
    // Room for this piece's share of the output plus what the filter held back from earlier ones;
    // soxr takes all of the input once its output fits, and a flush is repeated until it is dry.
    const std::size_t room =
        length * static_cast<std::size_t>(m_outputRate) / static_cast<std::size_t>(m_inputRate) + 1024;
    std::size_t taken = 0;
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + room);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(m_soxr, input ? input + taken : nullptr, input ? length - taken : 0,
                         input ? &consumed : nullptr, out.data() + at, room, &produced);
        out.resize(at + produced);
        if (error) {
            // Output from earlier passes is dropped too, which leaves out as it was before the
            // call.
            out.resize(start);
            return false;
        }
        taken += consumed;
        // Input is done once soxr has taken all of it; a flush is done on the first pass that
        // produces nothing.
        if (input ? taken >= length : produced == 0)
            return true;
        if (consumed == 0 && produced == 0) { // stuck: never spin
            out.resize(start);
            return false;
        }
    }
}

} // namespace zaz::server
