#pragma once
// Window events and the orderly exit: closing the main window hides it to
// the tray; the first exit request is held back while a cleanup thread stops
// the monitor and any recording (giving the main window a step to finish the
// meeting), and a watchdog ends the process after 3 s whatever the cleanup
// is doing.

#include "platform/host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <optional>

namespace pendro {

class App;

struct ExitTimings {
    std::chrono::milliseconds deadline{3000};
    std::chrono::milliseconds settle{800};
    // Injected by tests; sleeps the calling thread.
    std::function<void(std::chrono::milliseconds)> sleep;
};

class Lifecycle {
public:
    explicit Lifecycle(App& app, ExitTimings timings = {});
    // Waits for the exit threads (the process normally ends before).
    ~Lifecycle();
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    void on_window_event(platform::WindowEvent& event);
    // The code to exit with now, or nothing to hold the request back.
    std::optional<int> on_exit_requested(int code);

    bool first_hide_emitted() const { return first_hide_emitted_.load(); }

private:
    void exit_cleanup();
    void exit_deadline_watchdog();
    void start_detached(void (Lifecycle::*body)());

    App& app_;
    ExitTimings timings_;
    std::atomic<bool> first_hide_emitted_{false};
    std::atomic<bool> exit_started_{false};
    std::atomic<int> exit_code_{0};
    std::mutex threads_mutex_;
    std::condition_variable threads_done_;
    int running_threads_ = 0;
};

}  // namespace pendro
