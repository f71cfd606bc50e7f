#pragma once
// Voice-activity gate for the pump's chunks: learns a threshold from the
// first chunks of a session, then forwards speech plus a short hangover so
// the tail of an utterance still reaches the transcriber.

#include <cstdint>
#include <span>
#include <vector>

namespace pendro::vad {

inline constexpr std::uint32_t kCalibrationChunks = 40;
inline constexpr std::int32_t kThresholdFactor = 4;
inline constexpr std::int32_t kMinThreshold = 50;
inline constexpr std::int32_t kMaxThreshold = 500;
inline constexpr std::uint32_t kHangoverChunks = 6;

// The element at n / 2 of the sorted levels; 0 for none.
std::int32_t median_level(std::span<const std::int32_t> levels);

// Truncated integer RMS of every `stride`-th sample starting at `first`.
std::int32_t channel_rms(std::span<const std::int16_t> samples, std::size_t first, std::size_t stride);

enum class VadState { silence, speech, hangover };

class Vad {
public:
    // 1: microphone only; 2: microphone and system sound interleaved.
    explicit Vad(std::uint16_t channels);

    // True when the chunk is to be forwarded.
    bool process_frame(std::span<const std::int16_t> chunk);

    std::uint16_t channels() const { return channels_; }
    bool calibrating() const { return calibrating_; }
    std::int32_t threshold() const { return threshold_; }  // 0 while calibrating
    std::uint32_t calibration_blocks() const { return calibration_blocks_; }
    VadState state() const { return state_; }
    std::uint32_t hangover_left() const { return hangover_left_; }

    std::uint64_t frames() const { return frames_; }
    std::uint64_t forwarded() const { return forwarded_; }
    std::uint64_t bytes_filtered() const { return bytes_filtered_; }
    std::int32_t peak_mic_rms() const { return peak_mic_rms_; }
    std::int32_t peak_sys_rms() const { return peak_sys_rms_; }
    std::int32_t last_mic_rms() const { return last_mic_rms_; }
    std::int32_t last_sys_rms() const { return last_sys_rms_; }

private:
    bool calibrate(std::int32_t level);
    bool judge(bool voiced);

    std::uint16_t channels_;
    bool calibrating_ = true;
    std::vector<std::int32_t> calibration_levels_;
    std::int32_t threshold_ = 0;
    std::uint32_t calibration_blocks_ = 0;
    VadState state_ = VadState::silence;
    std::uint32_t hangover_left_ = 0;

    std::uint64_t frames_ = 0;
    std::uint64_t forwarded_ = 0;
    std::uint64_t bytes_filtered_ = 0;
    std::int32_t peak_mic_rms_ = 0;
    std::int32_t peak_sys_rms_ = 0;
    std::int32_t last_mic_rms_ = 0;
    std::int32_t last_sys_rms_ = 0;
};

}  // namespace pendro::vad
