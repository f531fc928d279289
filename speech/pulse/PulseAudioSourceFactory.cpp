/*
 * Makes the PulseAudio-based source the system audio source callers get.
 */
#include "speech/AudioSourceFactory.h"
#include "speech/pulse/PulseAudioSource.h"

std::unique_ptr<AudioSource> createSystemAudioSource() {
    return std::make_unique<PulseAudioSource>();
}
