#include "root/lifecycle.h"

#include "app/app.h"
#include "base/logging.h"
#include "base/panic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

namespace pendro {

namespace {

constexpr std::string_view kTarget = "pendro_lib";

}  // namespace

Lifecycle::Lifecycle(App& app, ExitTimings timings) : app_(app), timings_(std::move(timings)) {
    if (!timings_.sleep) timings_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

Lifecycle::~Lifecycle() {
    std::unique_lock lock(threads_mutex_);
    threads_done_.wait(lock, [this] { return running_threads_ == 0; });
}

void Lifecycle::start_detached(void (Lifecycle::*body)()) {
    {
        std::lock_guard lock(threads_mutex_);
        ++running_threads_;
    }
    try {
        std::thread([this, body] {
            guarded([&] { (this->*body)(); });
            std::lock_guard lock(threads_mutex_);
            --running_threads_;
            threads_done_.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        panic(std::string("failed to spawn thread: ") + e.what());
    }
}

void Lifecycle::on_window_event(platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (event.label == "main" && event.kind == Kind::close_requested) {
        event.prevent_close = true;
        app_.shell().hide("main");
        if (first_hide_emitted_.exchange(true)) return;
        try {
            app_.events().emit("first_hide_to_tray", nullptr);
        } catch (...) {
        }
    } else if (event.label == "main" && event.kind == Kind::focus_changed) {
        app_.services().windows.spawn_pill_refresh(app_);
        if (event.focused) app_.services().windows.spawn_close_banner_on_focus(app_);
    } else if (event.label == "copilot-popout" && event.kind == Kind::destroyed) {
        app_.services().windows.spawn_pill_refresh(app_);
    }
}

std::optional<int> Lifecycle::on_exit_requested(int code) {
    // Later requests go through, with the first request's code: an exit
    // that began as a failure still ends as one.
    if (exit_started_.exchange(true)) return exit_code_.load();
    exit_code_ = code;
    start_detached(&Lifecycle::exit_deadline_watchdog);
    start_detached(&Lifecycle::exit_cleanup);
    return std::nullopt;
}

void Lifecycle::exit_deadline_watchdog() {
    timings_.sleep(timings_.deadline);
    log::warn(kTarget, "exit_requested · deadline reached, force-exiting");
    app_.shell().request_exit(exit_code_.load());
}

void Lifecycle::exit_cleanup() {
    const auto started = std::chrono::steady_clock::now();
    // What the cleanup may wait for ends a little before the watchdog.
    const auto until = started + timings_.deadline - std::chrono::milliseconds(100);
    log::info(kTarget, "exit_requested · cleanup thread started");
    app_.services().mic_monitor.stop();

    // A meeting still recording would be left "recording": the main window
    // gets until `until` to finish it (drain, complete, finalize) and report.
    // So would one whose End is still draining: the page's finish is under way.
    auto meeting = app_.services().recording.current_session_meeting_id();
    if (!meeting) meeting = app_.services().recording.ending_meeting_id();
    if (meeting) {
        app_.quit_finish().expect(*meeting);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        try {
            app_.events().emit("quitting_while_recording",
                               {{"deadline_ms", std::max<std::int64_t>(0, left.count())}, {"meeting_id", *meeting}});
        } catch (...) {
        }
    }
    (void)app_.services().recording.stop_recording_sync(app_);
    timings_.sleep(timings_.settle);
    // Let the recording's end reach the service, within what the deadline leaves.
    app_.services().recording.wait_for_finalize(until);
    if (meeting) {
        if (app_.quit_finish().wait_until(until))
            log::info(kTarget, "exit_requested · main window finished meeting={}", *meeting);
        else
            log::warn(kTarget, "exit_requested · main window did not finish meeting={} in time", *meeting);
    }
    for (const char* label : {"pill", "copilot-popout", "meeting-banner"})
        if (app_.shell().exists(label)) app_.shell().close(label);
    log::info(kTarget, "exit_requested · cleanup done, exiting");
    app_.shell().request_exit(exit_code_.load());
}

}  // namespace pendro
