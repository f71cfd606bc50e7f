#pragma once
// The application handle that commands, hooks and tasks receive.

#include "app/services.h"
#include "platform/deep_link.h"
#include "platform/host.h"
#include "platform/runtime.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace pendro {

// The control server's port and token, once the setup hook has stored them.
struct ControlServerState {
    std::mutex mutex;
    std::optional<ControlServerInfo> info;
};

// The main window's last step when the app quits while a meeting records:
// the exit sequence asks the page to finish that meeting and waits here for
// its `quit_finish_done`, within the exit deadline.
class QuitFinish {
public:
    void expect(std::string meeting_id) {
        std::lock_guard lock(mutex_);
        awaited_ = std::move(meeting_id);
        done_ = false;
    }
    // The page's report; false when no quit waits for that meeting.
    bool report_done(const std::string& meeting_id) {
        std::lock_guard lock(mutex_);
        if (awaited_ != meeting_id) return false;
        done_ = true;
        changed_.notify_all();
        return true;
    }
    // True when the page reported before `until`.
    bool wait_until(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, until, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> awaited_;
    bool done_ = false;
};

class App {
public:
    App(platform::Shell& shell, platform::Runtime& runtime, Services services)
        : shell_(shell), runtime_(runtime), services_(services) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    platform::Shell& shell() { return shell_; }
    platform::EventSink& events() { return shell_; }
    platform::Runtime& runtime() { return runtime_; }
    Services& services() { return services_; }
    ControlServerState& control_server_state() { return control_server_state_; }
    platform::DeepLinkState& deep_links() { return deep_links_; }
    QuitFinish& quit_finish() { return quit_finish_; }

private:
    platform::Shell& shell_;
    platform::Runtime& runtime_;
    Services services_;
    ControlServerState control_server_state_;
    platform::DeepLinkState deep_links_;
    QuitFinish quit_finish_;
};

}  // namespace pendro
