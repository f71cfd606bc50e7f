#pragma once
// The audio channel of a recording: a queue of chunks from the pump (and the
// session) to the streaming client. It closes for the receiver once every
// sender is gone and the queue has been emptied. While the service is away the
// audio waits here; the receiver may bound it, and then the oldest audio goes
// first, counted so the receiver can tell what was lost and where.

#include "base/logging.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pendro::audio {

// Interleaved signed 16-bit frames, channel 0 the microphone.
struct AudioChunk {
    std::vector<std::int16_t> samples;
    std::uint16_t channels = 1;
};

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::deque<AudioChunk> queue;
    std::size_t queued_samples = 0;
    std::size_t limit_samples = 0;      // 0: unbounded
    std::uint64_t dropped_samples = 0;  // dropped since the receiver last took a chunk
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> on_ready;  // fired once when a chunk arrives or the channel closes

    void notify(std::unique_lock<std::mutex>& lock) {
        auto wake = std::exchange(on_ready, nullptr);
        lock.unlock();
        if (wake) wake();
    }
};
}  // namespace detail

class AudioSender {
public:
    explicit AudioSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    AudioSender(const AudioSender& other) : AudioSender(other.state_) {}
    AudioSender& operator=(const AudioSender&) = delete;
    AudioSender(AudioSender&& other) noexcept = default;
    ~AudioSender() { release(); }

    // False when the receiver is gone.
    bool send(AudioChunk chunk) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queued_samples += chunk.samples.size();
        state_->queue.push_back(std::move(chunk));
        const bool began_dropping = drop_oldest_over_limit(*state_);
        const auto limit = state_->limit_samples;
        state_->notify(lock);
        if (began_dropping)
            log::warn("pendro_lib::audio", "audio · queue full ({} samples waiting): dropping the oldest audio", limit);
        return true;
    }

    void release() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        const bool last = --state_->senders == 0;
        auto state = std::move(state_);
        if (last) state->notify(lock);
    }

private:
    // Keeps the newest chunk whatever its size; true when this is the first
    // drop since the receiver last took a chunk.
    static bool drop_oldest_over_limit(detail::ChannelState& s) {
        const bool was_dropping = s.dropped_samples > 0;
        while (s.limit_samples > 0 && s.queued_samples > s.limit_samples && s.queue.size() > 1) {
            const auto n = s.queue.front().samples.size();
            s.queued_samples -= n;
            s.dropped_samples += n;
            s.queue.pop_front();
        }
        return !was_dropping && s.dropped_samples > 0;
    }

    std::shared_ptr<detail::ChannelState> state_;
};

class AudioReceiver {
public:
    enum class Poll { chunk, empty, closed };

    explicit AudioReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    AudioReceiver(AudioReceiver&&) noexcept = default;
    AudioReceiver& operator=(AudioReceiver&&) noexcept = default;
    ~AudioReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // With `dropped_before`: the samples dropped just ahead of the chunk taken.
    Poll poll(AudioChunk& out, std::uint64_t* dropped_before = nullptr) {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            out = std::move(state_->queue.front());
            state_->queue.pop_front();
            state_->queued_samples -= out.samples.size();
            const auto dropped = std::exchange(state_->dropped_samples, 0);
            if (dropped_before) *dropped_before = dropped;
            return Poll::chunk;
        }
        return state_->senders == 0 ? Poll::closed : Poll::empty;
    }

    // A chunk taken but not delivered goes back to the head of the queue.
    void put_back(AudioChunk chunk) {
        std::lock_guard lock(state_->mutex);
        state_->queued_samples += chunk.samples.size();
        state_->queue.push_front(std::move(chunk));
    }

    // Bounds what may wait, in samples (0: unbounded).
    void limit(std::size_t samples) {
        std::lock_guard lock(state_->mutex);
        state_->limit_samples = samples;
    }

    // True once every sender is gone, even while chunks still wait.
    bool senders_gone() {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    // Empties the queue: the samples that were dropped or still waited, none of them delivered.
    std::uint64_t discard_waiting() {
        std::lock_guard lock(state_->mutex);
        const auto unsent = state_->dropped_samples + state_->queued_samples;
        state_->queue.clear();
        state_->queued_samples = 0;
        state_->dropped_samples = 0;
        return unsent;
    }

    // Calls `wake` once, from the sending thread, when poll() would no
    // longer answer empty (at once if it already would not).
    void when_ready(std::function<void()> wake) {
        std::unique_lock lock(state_->mutex);
        if (!state_->queue.empty() || state_->senders == 0) {
            lock.unlock();
            wake();
            return;
        }
        state_->on_ready = std::move(wake);
    }

private:
    std::shared_ptr<detail::ChannelState> state_;
};

inline std::pair<AudioSender, AudioReceiver> make_audio_channel() {
    auto state = std::make_shared<detail::ChannelState>();
    return {AudioSender(state), AudioReceiver(state)};
}

}  // namespace pendro::audio
