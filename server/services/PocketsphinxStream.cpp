#include "server/services/PocketsphinxStream.h"

#include "server/services/PocketsphinxSetup.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <type_traits>

namespace zaz::server {
namespace {

static_assert(std::is_same_v<mfcc_t, float>, "the running mean is kept as floats");

Failure decodingFailed() {
    return {Failure::Kind::Upstream, "Speech recognition failed"};
}

} // namespace

PocketsphinxStream::PocketsphinxStream(ps_decoder_t* decoder, int sampleRate,
                                       std::function<void(ps_decoder_t*)> release)
    : m_decoder(decoder)
    , m_release(std::move(release))
    , m_resampler(sampleRate, kDecoderSampleRate) {
    feat_t* features = ps_get_feat(m_decoder);
    m_normalisation = features->cmn;
    m_runningMean.resize(std::size_t(feat_cepsize(features)));
    cmn_live_get(features->cmn_struct, m_runningMean.data());
    if (m_resampler.valid())
        startUtterance();
}

PocketsphinxStream::~PocketsphinxStream() {
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    feat_t* features = ps_get_feat(m_decoder);
    features->cmn = static_cast<cmn_type_t>(m_normalisation);
    cmn_live_set(features->cmn_struct, m_runningMean.data());
    m_release(m_decoder);
}

bool PocketsphinxStream::startUtterance() {
    m_utteranceSamples = 0;
    m_inUtterance = ps_start_utt(m_decoder) == 0;
    if (!m_inUtterance)
        return false;
    const std::vector<std::int16_t> silence(kSettlingSamples, 0);
    return decode(silence);
}

bool PocketsphinxStream::endUtterance() {
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) != 0)
        return false;
    appendHypothesis(m_decoder, m_text);
    return true;
}

bool PocketsphinxStream::decode(std::span<const std::int16_t> samples) {
    if (samples.empty())
        return true;
    m_utteranceSamples += samples.size();
    return ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) >= 0;
}

std::string PocketsphinxStream::heardSoFar() const {
    std::string text = m_text;
    appendHypothesis(m_decoder, text);
    return text;
}

Result<std::string> PocketsphinxStream::add(std::span<const std::int16_t> samples) {
    if (m_finished || !m_inUtterance)
        return decodingFailed();
    m_scratch.clear();
    if (!m_resampler.push(samples, m_scratch) || !decode(m_scratch))
        return decodingFailed();
    // Speech that goes on and on is decoded as consecutive utterances of bounded size.
    if (m_utteranceSamples >= kMaxUtteranceSamples && (!endUtterance() || !startUtterance()))
        return decodingFailed();
    return heardSoFar();
}

Result<std::string> PocketsphinxStream::finish() {
    if (m_finished || !m_inUtterance)
        return decodingFailed();
    m_finished = true;
    m_scratch.clear();
    if (!m_resampler.flush(m_scratch))
        return decodingFailed();
    m_scratch.resize(m_scratch.size() + kSettlingSamples, 0);
    if (!decode(m_scratch) || !endUtterance())
        return decodingFailed();
    return m_text;
}

} // namespace zaz::server
