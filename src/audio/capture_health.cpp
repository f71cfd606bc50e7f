/*
 * Merges overlapping loss reports into single gaps. The first loss fixes where in the sent audio
 * the stretch starts, and the stretch closes when back() clears the last bit of the mask or when
 * finish() is called. mutex_ guards that state, while the frame count is an atomic that sent()
 * raises without the lock.
 */
#include "audio/capture_health.h"

#include "base/panic.h"

#include <algorithm>

namespace pendro::audio {

namespace {

std::uint8_t bit(Loss loss) { return static_cast<std::uint8_t>(loss); }

}  // namespace

std::int64_t CaptureHealth::sent_ms() const {
    const auto frames = sent_frames_.load(std::memory_order_relaxed);
    return rate_ == 0 ? 0 : static_cast<std::int64_t>(frames * 1000 / rate_);
}

void CaptureHealth::lost(Loss loss, Clock::time_point since) {
    std::lock_guard lock(mutex_);
    if (finished_ || (losses_ & bit(loss))) return;
    if (losses_ == 0) {
        stretch_began_ = since;
        stretch_start_ms_ = sent_ms();
    } else {
        // A loss noticed late can move the beginning back, while the start position stays: losses
        // since 5 s and then since 3 s, both over at 9 s, give one gap of 6 s.
        stretch_began_ = std::min(stretch_began_, since);
    }
    losses_ |= bit(loss);
}

void CaptureHealth::back(Loss loss, Clock::time_point at) {
    std::unique_lock lock(mutex_);
    if (finished_ || !(losses_ & bit(loss))) return;
    losses_ &= static_cast<std::uint8_t>(~bit(loss));
    if (losses_ == 0) close_stretch(at, lock);
}

bool CaptureHealth::is_lost(Loss loss) const {
    std::lock_guard lock(mutex_);
    return (losses_ & bit(loss)) != 0;
}

void CaptureHealth::finish(Clock::time_point at) {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (losses_ != 0) {
        losses_ = 0;
        close_stretch(at, lock);
    }
}

void CaptureHealth::close_stretch(Clock::time_point at, std::unique_lock<std::mutex>& lock) {
    const auto duration =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(at - stretch_began_).count());
    const auto start = stretch_start_ms_;
    lock.unlock();
    if (duration > 0 && on_gap_) guarded([&] { on_gap_(start, duration); });
}

}  // namespace pendro::audio
