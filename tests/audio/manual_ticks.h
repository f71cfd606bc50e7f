#pragma once
// A tick source the test drives: the pump asks for a tick, the test fires it
// on its own thread, so an hour of ticks takes as long as the work in them.

#include "audio/pump.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace pendro::testing {

class ManualTicks : public audio::TickSource {
public:
    void next(std::function<void()> tick) override {
        std::lock_guard lock(mutex_);
        pending_ = std::move(tick);
        ++requested_;
        changed_.notify_all();
    }

    // Waits until a tick is asked for, then runs it here. False when none is.
    bool fire(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return static_cast<bool>(pending_); })) return false;
        auto tick = std::exchange(pending_, nullptr);
        lock.unlock();
        tick();
        return true;
    }

    bool pending() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(pending_);
    }
    int requested() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> pending_;
    int requested_ = 0;
};

}  // namespace pendro::testing
