#pragma once

#include <memory>

class AudioSource;

// The system-audio service of the platform this program was built for.
std::unique_ptr<AudioSource> createSystemAudioSource();
