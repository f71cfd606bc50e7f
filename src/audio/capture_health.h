#pragma once
// What a recording's capture has lost, shared by its two reopeners and the
// pump. Every stretch in which some source was gone (a stream failed or
// moving to a new device, a microphone that delivers nothing) becomes one
// gap in the capture's audio time, so that overlapping losses of both
// sources count once. It also numbers the system sound's device changes,
// so the pump can watch each new device afresh.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pendro::audio {

enum class Loss : std::uint8_t {
    microphone_stream = 1,  // failed, or moving to another device
    microphone_silent = 2,  // running, but delivering nothing
    system_stream = 4,
};

class CaptureHealth {
public:
    using Clock = std::chrono::steady_clock;
    // A stretch of `duration_ms` lost at `start_ms` of the audio sent so far.
    using GapSink = std::function<void(std::int64_t start_ms, std::int64_t duration_ms)>;

    // `frame_rate`: of the audio the pump sends.
    CaptureHealth(std::uint32_t frame_rate, GapSink on_gap) : rate_(frame_rate), on_gap_(std::move(on_gap)) {}

    // The pump sent `frames` more frames.
    void sent(std::size_t frames) { sent_frames_.fetch_add(frames, std::memory_order_relaxed); }

    // `since`: when the loss began, if it is noticed later than that.
    void lost(Loss loss, Clock::time_point since = Clock::now());
    void back(Loss loss, Clock::time_point at = Clock::now());
    bool is_lost(Loss loss) const;
    // The recording ended: a stretch still open ends now. Later reports are ignored.
    void finish(Clock::time_point at = Clock::now());

    void system_device_changed() { system_changes_.fetch_add(1, std::memory_order_relaxed); }
    std::uint32_t system_device_changes() const { return system_changes_.load(std::memory_order_relaxed); }

private:
    std::int64_t sent_ms() const;
    // With mutex_ held; the gap is reported outside it.
    void close_stretch(Clock::time_point at, std::unique_lock<std::mutex>& lock);

    const std::uint32_t rate_;
    const GapSink on_gap_;
    std::atomic<std::uint64_t> sent_frames_{0};
    std::atomic<std::uint32_t> system_changes_{0};

    mutable std::mutex mutex_;
    std::uint8_t losses_ = 0;  // a mask of Loss
    Clock::time_point stretch_began_{};
    std::int64_t stretch_start_ms_ = 0;
    bool finished_ = false;
};

}  // namespace pendro::audio
