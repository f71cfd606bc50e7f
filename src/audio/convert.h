#pragma once
// Capture-side conversion: any of the three formats to mono signed 16-bit at
// the stream's own rate, and the microphone level meter.

#include "audio/sample_buffer.h"
#include "audio/sample_format.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace pendro::audio {

constexpr std::int16_t to_i16(std::int16_t v) { return v; }
// Flipping the top bit: 0 → -32768, 32768 → 0, 65535 → 32767.
constexpr std::int16_t to_i16(std::uint16_t v) { return static_cast<std::int16_t>(static_cast<int>(v) - 32768); }
inline std::int16_t to_i16(float v) {
    if (std::isnan(v)) return 0;
    const float scaled = v * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(scaled);  // truncates toward zero
}

// Channel counts 0 and 1 convert sample by sample; otherwise each complete
// frame becomes the truncated integer mean of its converted samples.
template <class T>
void mix_to_mono_i16(std::span<const T> block, std::uint16_t channels, std::vector<std::int16_t>& out) {
    out.clear();
    if (channels <= 1) {
        out.reserve(block.size());
        for (T v : block) out.push_back(to_i16(v));
        return;
    }
    const std::size_t frames = block.size() / channels;
    out.reserve(frames);
    const T* p = block.data();
    for (std::size_t f = 0; f < frames; ++f, p += channels) {
        std::int32_t sum = 0;
        for (std::uint16_t c = 0; c < channels; ++c) sum += to_i16(p[c]);
        out.push_back(static_cast<std::int16_t>(sum / channels));
    }
}

std::vector<std::int16_t> mix_to_mono_i16(const InputBlock& block, std::uint16_t channels);

// AUDIO_LEVEL := max(peak / 32767, 0.85 × AUDIO_LEVEL): one load, one store.
// An empty block only decays it.
void update_level(std::span<const std::int16_t> mono);

// The microphone's (and same-rate loopback's) data path: convert and level
// outside the buffer's lock, then append under it.
void push_mic_samples(const InputBlock& block, std::uint16_t channels, const SampleBuffer& buffer, bool level);

}  // namespace pendro::audio
