#pragma once

#include <cstddef>
#include <string>

typedef struct ps_decoder_s ps_decoder_t;

namespace zaz::server {

// The rate the acoustic model was trained at.
constexpr int kDecoderSampleRate = 16000;
// Silence fed before and after the speech lets the decoder settle on the noise floor.
constexpr std::size_t kSettlingSamples = kDecoderSampleRate * 3 / 10;
// A decoder's memory grows with what it decodes as one utterance (about 1 MB a second of speech)
// and keeps that size afterwards, so longer audio is decoded as several.
constexpr std::size_t kMaxUtteranceSamples = 30 * kDecoderSampleRate;

// Where a pocketsphinx decoder's knowledge comes from: the general US English model (acoustic
// model, pronunciation dictionary, language model) and the interview additions made in this
// project (words of interviews the general dictionary lacks, and a language model of interview
// phrasing that is interpolated with the general one).
struct SpeechModel {
    std::string modelDir;     // laid out like /usr/share/pocketsphinx/model/en-us
    std::string interviewDir; // interview.dict and interview.lm; the general model alone when empty

    static SpeechModel installed();
    // What is missing from the general model, empty when it is complete.
    std::string missingFiles() const;
    bool hasInterviewAdditions() const;
};

// A decoder with everything the service recognises speech with: model, dictionary, language
// models and the decoder settings chosen for interview questions. Each decoder is used by one
// thread at a time. Null, with `error` set, when the model cannot be loaded.
ps_decoder_t* createDecoder(const SpeechModel& model, std::string& error);

// Appends the words of the decoder's best hypothesis so far, after a space when `text` has some.
void appendHypothesis(ps_decoder_t* decoder, std::string& text);

} // namespace zaz::server
