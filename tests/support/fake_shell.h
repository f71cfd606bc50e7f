#pragma once
// A shell without a display: records what the core emits and posts.

#include "platform/host.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pendro::testing {

struct EmittedEvent {
    std::string event;
    nlohmann::json payload;
};

class FakeShell : public platform::Shell {
public:
    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
        changed_.notify_all();
    }
    // Posted work runs at once, on the caller's thread.
    void post(std::function<void()> work) override { work(); }
    void request_exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes_.push_back(code);
    }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<EmittedEvent> events_named(std::string_view name) const {
        std::vector<EmittedEvent> out;
        for (auto& e : events())
            if (e.event == name) out.push_back(e);
        return out;
    }
    // Waits until `count` events named `name` have arrived.
    bool wait_for(std::string_view name, std::size_t count = 1,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            std::size_t n = 0;
            for (auto& e : events_) n += e.event == name;
            return n >= count;
        });
    }
    std::vector<int> exit_codes() const {
        std::lock_guard lock(mutex_);
        return exit_codes_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    std::vector<int> exit_codes_;
};

}  // namespace pendro::testing
