#pragma once
// The system sound's path when the output device runs at another rate than
// the microphone: float down-mix, then linear interpolation to the
// microphone's rate. The output follows the input one input sample late, so
// each block is interpolated from itself and the carried last sample.

#include "audio/sample_buffer.h"
#include "audio/sample_format.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace pendro::audio {

class LinearResampler {
public:
    LinearResampler(std::uint32_t output_rate, std::uint32_t mic_rate)
        : step_(output_rate != 0 && mic_rate != 0 ? static_cast<double>(output_rate) / mic_rate : 1.0) {}

    std::vector<std::int16_t> resample(std::span<const float> input);

    double step() const { return step_; }
    double position() const { return position_; }
    float last() const { return last_; }

private:
    double step_;
    double position_ = 0.0;  // of the next output, in input samples from the next block's start
    float last_ = 0.0f;      // the previous block's last input sample
};

// Shared by the loopback stream's callback; the lock covers resample() alone.
struct SharedResampler {
    SharedResampler(std::uint32_t output_rate, std::uint32_t mic_rate) : resampler(output_rate, mic_rate) {}
    std::mutex mutex;
    LinearResampler resampler;
};

// What the recording start uses for its loopback stream: none at equal
// rates; otherwise a fresh resampler, announced in the log first (so the line
// is there even when the loopback stream then fails).
std::shared_ptr<SharedResampler> loopback_resampler(std::uint32_t output_rate, std::uint32_t mic_rate);

// Float conversion without clamping; frames averaged in channel order from -0.0.
template <class T>
void mix_to_mono_f32(std::span<const T> block, std::uint16_t channels, std::vector<float>& out);

std::vector<float> mix_to_mono_f32(const InputBlock& block, std::uint16_t channels);

void push_loopback_samples(const InputBlock& block, std::uint16_t channels, const SampleBuffer& buffer,
                           SharedResampler& resampler);

}  // namespace pendro::audio
