#pragma once
// The audio channel of a recording: an unbounded queue of chunks from the
// pump (and the session) to the streaming client. It closes for the receiver
// once every sender is gone and the queue has been emptied.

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
        state_->queue.push_back(std::move(chunk));
        state_->notify(lock);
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

    Poll poll(AudioChunk& out) {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            out = std::move(state_->queue.front());
            state_->queue.pop_front();
            return Poll::chunk;
        }
        return state_->senders == 0 ? Poll::closed : Poll::empty;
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
