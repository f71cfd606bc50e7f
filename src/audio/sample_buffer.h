#pragma once
// A recording's per-source sample queue: mono signed 16-bit samples at the
// microphone's rate, shared by a capture callback, the session and the pump.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace pendro::audio {

inline constexpr std::size_t kSampleBufferCap = 144'000;

class SampleQueue {
public:
    // Appends, then drops the oldest samples beyond the cap.
    void append(std::span<const std::int16_t> samples) {
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        if (samples_.size() > kSampleBufferCap)
            samples_.erase(samples_.begin(),
                           samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - kSampleBufferCap));
    }

    std::vector<std::int16_t> take_all() { return lock().take_all(); }

    std::vector<std::int16_t> take_at_most(std::size_t n) { return lock().take_at_most(n); }

    void clear() {
        std::lock_guard lock(mutex_);
        samples_.clear();
    }

    // Largest absolute sample, with -32768 counted as 32767; 0 when empty.
    std::int16_t peak_abs() const {
        std::lock_guard lock(mutex_);
        int peak = 0;
        for (auto s : samples_) peak = std::max(peak, std::min(std::abs(static_cast<int>(s)), 32767));
        return static_cast<std::int16_t>(peak);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

    // Holds the lock across several moves, so that the pump can take the
    // system buffer's lock while it still holds the microphone buffer's.
    class Locked {
    public:
        bool empty() const { return queue_.samples_.empty(); }
        std::vector<std::int16_t> take_all() {
            std::vector<std::int16_t> out(queue_.samples_.begin(), queue_.samples_.end());
            queue_.samples_.clear();
            return out;
        }
        std::vector<std::int16_t> take_at_most(std::size_t n) {
            n = std::min(n, queue_.samples_.size());
            const auto end = queue_.samples_.begin() + static_cast<std::ptrdiff_t>(n);
            std::vector<std::int16_t> out(queue_.samples_.begin(), end);
            queue_.samples_.erase(queue_.samples_.begin(), end);
            return out;
        }

    private:
        friend class SampleQueue;
        explicit Locked(SampleQueue& queue) : queue_(queue), lock_(queue.mutex_) {}
        SampleQueue& queue_;
        std::unique_lock<std::mutex> lock_;
    };
    Locked lock() { return Locked(*this); }

private:
    mutable std::mutex mutex_;
    std::deque<std::int16_t> samples_;
};

// Reference-counted handle; the queue lives as long as its last holder.
using SampleBuffer = std::shared_ptr<SampleQueue>;

inline SampleBuffer make_sample_buffer() { return std::make_shared<SampleQueue>(); }

}  // namespace pendro::audio
