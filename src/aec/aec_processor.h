#pragma once
// Echo cancellation of the microphone against the system sound, over
// speexdsp: the canceller, then the preprocessor (noise and residual-echo
// suppression), one 10 ms frame at a time. The two streams are paired sample
// for sample at the microphone's pace; there is no delay estimation here.

#include "aec/sample_ring.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace pendro::aec {

inline constexpr std::uint32_t kMinSampleRate = 8000;
inline constexpr std::size_t kQueueCap = 48'000;

// Equal-length lists, a whole number of frames.
struct Processed {
    std::vector<std::int16_t> cleaned;  // the microphone after cancellation
    std::vector<std::int16_t> far_end;  // the system samples used for it, zero-filled where short
};

// The canceller's own sampling-rate setting. The library assumes 8 kHz
// unless told; at 16 kHz and up that costs echo suppression and high-passes
// the near-end voice (its DC notch is tuned per rate), so the microphone's
// rate is set. The library default stays selectable to measure against.
enum class EchoRate { microphone_rate, library_default };

class AecProcessor {
public:
    // None below 8000 Hz.
    static std::unique_ptr<AecProcessor> create(std::uint32_t sample_rate,
                                                EchoRate echo_rate = EchoRate::microphone_rate);
    ~AecProcessor();
    AecProcessor(const AecProcessor&) = delete;
    AecProcessor& operator=(const AecProcessor&) = delete;

    // Queues what the buffers gave since the last call (either may be empty)
    // and runs every whole microphone frame now queued.
    Processed process(std::span<const std::int16_t> mic, std::span<const std::int16_t> system);

    std::uint32_t sample_rate() const { return sample_rate_; }
    std::size_t frame_size() const { return frame_size_; }
    std::size_t filter_length() const { return filter_length_; }
    std::size_t queued_mic() const { return mic_queue_.size(); }
    std::size_t queued_far_end() const { return far_queue_.size(); }

private:
    AecProcessor(std::uint32_t sample_rate, EchoRate echo_rate);

    std::uint32_t sample_rate_;
    std::size_t frame_size_;
    std::size_t filter_length_;
    SpeexEchoState_* echo_ = nullptr;
    SpeexPreprocessState_* preprocess_ = nullptr;
    SampleRing mic_queue_{kQueueCap};
    SampleRing far_queue_{kQueueCap};
};

}  // namespace pendro::aec
