#pragma once
#include <atomic>

namespace pendro::audio {

// Microphone level 0..1, written by the capture callback and read by
// get_audio_level and the pump: one lock-free 32-bit value.
inline std::atomic<float> AUDIO_LEVEL{0.0f};
static_assert(std::atomic<float>::is_always_lock_free);

}  // namespace pendro::audio
