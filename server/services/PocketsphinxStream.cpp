#include "server/services/PocketsphinxStream.h"

#include "server/services/PocketsphinxSetup.h"

#include <algorithm>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <type_traits>

namespace zaz::server {
namespace {

static_assert(std::is_same_v<mfcc_t, float>, "the running mean is kept as floats");

// Decoding in pieces normalises the features by a running mean, which is only as good as its
// start. Whole files are normalised by their own mean, so a stream's first second (or all of it,
// when shorter) sets the mean it starts from: this costs the partial words a second's delay, and
// the final text nothing.
constexpr std::size_t kPrimerSamples = kSettlingSamples + kDecoderSampleRate;

Failure decodingFailed() {
    return {Failure::Kind::Upstream, "Speech recognition failed"};
}

// The mean of the features of `samples`, as normalising a whole file would compute it. False when
// the front end found no speech in them to average.
bool meanFeatures(fe_t* frontEnd, std::span<const std::int16_t> samples, std::vector<float>& mean) {
    mfcc_t** features = nullptr;
    int32 frames = 0;
    if (fe_start_utt(frontEnd) < 0 ||
        fe_process_utt(frontEnd, samples.data(), samples.size(), &features, &frames) < 0)
        return false;
    std::vector<mfcc_t> tail(std::size_t(fe_get_output_size(frontEnd)));
    int32 tailFrames = 0;
    fe_end_utt(frontEnd, tail.data(), &tailFrames);
    std::fill(mean.begin(), mean.end(), 0.0F);
    for (int32 f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < mean.size(); ++i)
            mean[i] += features[f][i];
    }
    if (features)
        fe_free_2d(features);
    if (frames <= 0)
        return false;
    for (float& value : mean)
        value /= float(frames);
    return true;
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
    m_pending.assign(kSettlingSamples, 0);
    m_trailingQuiet = kSettlingSamples;
    m_pending.reserve(kPrimerSamples + kDecoderSampleRate);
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
    return m_inUtterance;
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

bool PocketsphinxStream::decodePending() {
    if (!m_primed) {
        // Without speech to average, the model's own starting mean serves.
        std::vector<float> mean(m_runningMean.size());
        feat_t* features = ps_get_feat(m_decoder);
        features->cmn = CMN_LIVE;
        if (meanFeatures(ps_get_fe(m_decoder), m_pending, mean))
            cmn_live_set(features->cmn_struct, mean.data());
        m_primed = true;
        if (!startUtterance())
            return false;
    }
    const bool decoded = decode(m_pending);
    m_pending.clear();
    return decoded;
}

void PocketsphinxStream::countTrailingQuiet(std::size_t from) {
    const auto added = std::span<const std::int16_t>(m_pending).subspan(from);
    const auto sound = std::find_if(added.rbegin(), added.rend(), [](std::int16_t s) { return s != 0; });
    const auto quiet = std::size_t(sound - added.rbegin());
    m_trailingQuiet = quiet == added.size() ? m_trailingQuiet + quiet : quiet;
}

std::string PocketsphinxStream::heardSoFar() const {
    std::string text = m_text;
    if (m_primed)
        appendHypothesis(m_decoder, text);
    return text;
}

Result<std::string> PocketsphinxStream::add(std::span<const std::int16_t> samples) {
    if (m_finished || !m_resampler.valid())
        return decodingFailed();
    const std::size_t before = m_pending.size();
    if (!m_resampler.push(samples, m_pending))
        return decodingFailed();
    countTrailingQuiet(before);
    if ((m_primed || m_pending.size() >= kPrimerSamples) && !decodePending())
        return decodingFailed();
    // Speech that goes on and on is decoded as consecutive utterances of bounded size.
    if (m_utteranceSamples >= kMaxUtteranceSamples) {
        m_pending.assign(kSettlingSamples, 0);
        m_trailingQuiet = kSettlingSamples;
        if (!endUtterance() || !startUtterance() || !decodePending())
            return decodingFailed();
    }
    return heardSoFar();
}

Result<std::string> PocketsphinxStream::finish() {
    if (m_finished || !m_resampler.valid())
        return decodingFailed();
    m_finished = true;
    const std::size_t before = m_pending.size();
    if (!m_resampler.flush(m_pending))
        return decodingFailed();
    countTrailingQuiet(before);
    // Silence the client sent when the pause began was decoded then: only the rest is added now.
    m_pending.resize(m_pending.size() + kSettlingSamples - std::min(m_trailingQuiet, kSettlingSamples), 0);
    if (!decodePending() || !endUtterance())
        return decodingFailed();
    return m_text;
}

} // namespace zaz::server
