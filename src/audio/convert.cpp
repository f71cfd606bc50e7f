/*
 * Takes the capture callback's blocks through mono conversion into the shared sample buffer, and
 * keeps a peak meter that jumps up at once but falls gradually.
 */
#include "audio/convert.h"

#include "audio/level.h"

#include <algorithm>

namespace pendro::audio {

std::vector<std::int16_t> mix_to_mono_i16(const InputBlock& block, std::uint16_t channels) {
    std::vector<std::int16_t> out;
    std::visit([&](auto samples) { mix_to_mono_i16(samples, channels, out); }, block);
    return out;
}

void update_level(std::span<const std::int16_t> mono) {
    int peak = 0;
    // The magnitude of -32768 is 32768, so it is capped at 32767 to keep the level within 1.0.
    for (auto s : mono) peak = std::max(peak, std::min(std::abs(static_cast<int>(s)), 32767));
    const float current = AUDIO_LEVEL.load(std::memory_order_relaxed);
    // After a full-scale block, silent ones give 0.85, then about 0.72.
    const float next = std::max(static_cast<float>(peak) / 32767.0f, 0.85f * current);
    AUDIO_LEVEL.store(next, std::memory_order_relaxed);
}

void push_mic_samples(const InputBlock& block, std::uint16_t channels, const SampleBuffer& buffer, bool level) {
    // Reused per capture thread so the callback does not allocate every block.
    thread_local std::vector<std::int16_t> mono;
    std::visit([&](auto samples) { mix_to_mono_i16(samples, channels, mono); }, block);
    if (level) update_level(mono);
    if (!mono.empty()) buffer->append(mono);
}

}  // namespace pendro::audio
