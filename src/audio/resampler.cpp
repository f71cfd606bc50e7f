/*
 * Converts captured blocks of interleaved samples to mono floats and, for loopback sound, on to
 * 16-bit samples at the microphone's rate. push_loopback_samples() runs the whole path: down-mix,
 * resample under the shared lock, append to the queue. The resampler carries its read position and
 * last input sample between calls, so blocks must reach it in stream order.
 */
#include "audio/resampler.h"

#include "base/logging.h"

#include <cmath>

namespace pendro::audio {

namespace {

constexpr float to_f32(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }
// Unsigned samples are centred on 32768: 0 becomes -1.0, 32768 becomes 0.0.
constexpr float to_f32(std::uint16_t v) { return static_cast<float>(static_cast<int>(v) - 32768) / 32768.0f; }
constexpr float to_f32(float v) { return v; }

std::int16_t to_output_sample(float v) {
    // NaN fails both clamp comparisons and would reach the integer cast, which is undefined for
    // it.
    if (std::isnan(v)) return 0;
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<std::int16_t>(v * 32767.0f);  // truncates toward zero
}

}  // namespace

std::vector<std::int16_t> LinearResampler::resample(std::span<const float> input) {
    const std::size_t n = input.size();
    if (n == 0) return {};
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(n) / step_)) + 1);
    double pos = position_;
    const double end = static_cast<double>(n);
    while (pos < end) {
        const auto i = static_cast<std::size_t>(std::floor(pos));
        const auto frac = static_cast<float>(pos - static_cast<double>(i));
        // With 48000 to 16000 Hz, step_ is 3: a first block of four samples gives outputs at 0
        // (last_) and 3 (input[2]).
        const float prev = i == 0 ? last_ : input[i - 1];
        const float cur = input[i];
        out.push_back(to_output_sample(prev + (cur - prev) * frac));
        pos += step_;
    }
    // In that example pos ends at 6, so the next block starts at 2. A block shorter than the
    // remaining offset yields nothing and just reduces it.
    position_ = pos - end;
    last_ = input[n - 1];
    return out;
}

std::shared_ptr<SharedResampler> loopback_resampler(std::uint32_t output_rate, std::uint32_t mic_rate) {
    if (output_rate == mic_rate) return nullptr;
    log::info("pendro_lib::audio", "loopback resampling system audio {}Hz -> {}Hz", output_rate, mic_rate);
    return std::make_shared<SharedResampler>(output_rate, mic_rate);
}

template <class T>
void mix_to_mono_f32(std::span<const T> block, std::uint16_t channels, std::vector<float>& out) {
    out.clear();
    if (channels <= 1) {
        out.reserve(block.size());
        for (T v : block) out.push_back(to_f32(v));
        return;
    }
    // Integer division drops an incomplete trailing frame.
    const std::size_t frames = block.size() / channels;
    out.reserve(frames);
    const float divisor = static_cast<float>(channels);
    const T* p = block.data();
    for (std::size_t f = 0; f < frames; ++f, p += channels) {
        // Negative zero is the neutral start for a float sum: a frame of -0.0 samples stays -0.0.
        float sum = -0.0f;
        for (std::uint16_t c = 0; c < channels; ++c) sum += to_f32(p[c]);
        out.push_back(sum / divisor);
    }
}

template void mix_to_mono_f32(std::span<const std::int16_t>, std::uint16_t, std::vector<float>&);
template void mix_to_mono_f32(std::span<const std::uint16_t>, std::uint16_t, std::vector<float>&);
template void mix_to_mono_f32(std::span<const float>, std::uint16_t, std::vector<float>&);

std::vector<float> mix_to_mono_f32(const InputBlock& block, std::uint16_t channels) {
    std::vector<float> out;
    std::visit([&](auto samples) { mix_to_mono_f32(samples, channels, out); }, block);
    return out;
}

void push_loopback_samples(const InputBlock& block, std::uint16_t channels, const SampleBuffer& buffer,
                           SharedResampler& shared) {
    // Keeps its capacity between calls on the same thread; the down-mix clears it first.
    thread_local std::vector<float> mono;
    std::visit([&](auto samples) { mix_to_mono_f32(samples, channels, mono); }, block);
    std::vector<std::int16_t> out;
    {
        std::lock_guard lock(shared.mutex);
        out = shared.resampler.resample(mono);
    }
    if (!out.empty()) buffer->append(out);
}

}  // namespace pendro::audio
