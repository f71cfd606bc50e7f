/*
 * Decides chunk by chunk whether audio is forwarded, judging by the louder channel's RMS. The
 * first 40 chunks all pass while their levels are collected, and the last of them fixes the
 * threshold. From then on judge moves between silence, speech and hangover, so chunks must arrive
 * in order.
 */
#include "vad/vad.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>

namespace pendro::vad {

std::int32_t median_level(std::span<const std::int32_t> levels) {
    if (levels.empty()) return 0;
    std::vector<std::int32_t> sorted(levels.begin(), levels.end());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    // Partial sorting is enough to place the middle element. For an even count it is the upper
    // one: 10, 20, 30, 40 gives 30.
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

std::int32_t channel_rms(std::span<const std::int16_t> samples, std::size_t first, std::size_t stride) {
    std::int64_t sum = 0;
    std::int64_t count = 0;
    // `stride` must be above 0, or the loop never ends.
    for (std::size_t i = first; i < samples.size(); i += stride) {
        const std::int64_t s = samples[i];
        sum += s * s;
        ++count;
    }
    if (count == 0) return 0;
    // The mean is an integer division before the root: samples 3 and 4 give 25 / 2 = 12, then 3.
    return static_cast<std::int32_t>(std::sqrt(static_cast<double>(sum / count)));
}

Vad::Vad(std::uint16_t channels) : channels_(channels) { calibration_levels_.reserve(kCalibrationChunks); }

bool Vad::process_frame(std::span<const std::int16_t> chunk) {
    ++frames_;
    std::int32_t mic = 0;
    std::int32_t sys = 0;
    if (channels_ == 2) {
        mic = channel_rms(chunk, 0, 2);
        sys = channel_rms(chunk, 1, 2);
    } else {
        // Any channel count but 2 is measured as a single stream, and the system level stays 0.
        mic = channel_rms(chunk, 0, 1);
    }
    last_mic_rms_ = mic;
    last_sys_rms_ = sys;
    peak_mic_rms_ = std::max(peak_mic_rms_, mic);
    peak_sys_rms_ = std::max(peak_sys_rms_, sys);
    const std::int32_t level = std::max(mic, sys);

    const bool forward = calibrating_ ? calibrate(level) : judge(level >= threshold_);
    if (forward)
        ++forwarded_;
    else
        bytes_filtered_ += 2 * static_cast<std::uint64_t>(chunk.size());
    return forward;
}

bool Vad::calibrate(std::int32_t level) {
    calibration_levels_.push_back(level);
    ++calibration_blocks_;
    if (calibration_blocks_ < kCalibrationChunks) return true;

    const std::int32_t median = median_level(calibration_levels_);
    // Widened so that a loud calibration can't overflow before the clamp.
    const std::int64_t scaled = std::int64_t{kThresholdFactor} * median;
    // A median of 30 gives 120; 5 gives 20, raised to 50; 200 gives 800, cut to 500.
    threshold_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, kMinThreshold, kMaxThreshold));
    log::info("pendro_lib::vad", "vad · calibration done: median_rms={} threshold={} (samples={})", median, threshold_,
              calibration_levels_.size());
    calibration_levels_ = {};
    calibrating_ = false;
    return true;
}

bool Vad::judge(bool voiced) {
    switch (state_) {
        case VadState::silence:
            if (!voiced) return false;
            state_ = VadState::speech;
            return true;
        case VadState::speech:
            if (!voiced) {
                state_ = VadState::hangover;
                // This first quiet chunk is forwarded as well, so seven quiet chunks in a row pass
                // and the eighth is dropped.
                hangover_left_ = kHangoverChunks;
            }
            return true;
        case VadState::hangover:
            if (voiced) {
                state_ = VadState::speech;
                hangover_left_ = 0;
            } else {
                // Tested before the decrement: the chunk that uses up the last count still passes,
                // and silence applies from the next one.
                if (hangover_left_ <= 1) state_ = VadState::silence;
                if (hangover_left_ > 0) --hangover_left_;
            }
            return true;
    }
    return true;
}

}  // namespace pendro::vad
