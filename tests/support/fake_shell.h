/*
 * Two locks split the state: `mutex_` covers the recorded events, exits, requests and windows,
 * `loop_mutex_` the held flag and the waiting work. Window calls first wait until the loop is free
 * and only then take `mutex_`, so a test can still read records and edit windows while the loop is
 * held. `request` logs a change and applies it, `query` answers a read and logs nothing; building
 * and closing write their own log lines. Scripted fields such as `tray`, `monitor` and
 * `build_error` are plain public members, to be set before other threads use the shell.
 */
#pragma once
// A shell without a display: records what the core emits, posts and asks of
// windows, over an in-memory window system whose answers tests can script.

#include "platform/host.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pendro::testing {

struct EmittedEvent {
    std::string event;
    nlohmann::json payload;
};

struct FakeWindow {
    platform::WindowSpec spec;
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    bool on_top = false;
    std::vector<std::string> scripts;
    // Scripted query failures.
    bool fail_minimized = false, fail_visible = false, fail_focused = false;
};

class FakeShell : public platform::Shell {
public:
    // --- events and the loop ------------------------------------------------
    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        // A dropped event is neither stored nor announced, so a `wait_for` on it runs into its
        // time limit.
        if (fail_emit) return;
        events_.push_back({std::string(event), payload});
        changed_.notify_all();
    }
    // Posted work runs at once, on the caller's thread, unless the loop is held.
    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(loop_mutex_);
            if (loop_held_) return held_work_.push_back(std::move(work));
        }
        // The lock is released by now, so the work may post more or call window methods, which
        // take `loop_mutex_` themselves.
        work();
    }
    // A loop busy elsewhere (WebKit painting under load): while held, posted
    // work waits and window requests and queries block, as the real shell's
    // do; emits still go through. Releasing runs the posted work in order.
    void hold_loop() {
        std::lock_guard lock(loop_mutex_);
        loop_held_ = true;
    }
    void release_loop() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(loop_mutex_);
            loop_held_ = false;
            // The waiting work is taken out under the lock and run after it, on the releasing
            // thread. Window calls blocked in `await_loop` wake at the same time and may run
            // before or between these items, as may work newly posted from other threads.
            work.swap(held_work_);
            loop_free_.notify_all();
        }
        for (auto& w : work) w();
    }
    void request_exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes_.push_back(code);
        changed_.notify_all();
    }
    void request_restart() override {
        std::lock_guard lock(mutex_);
        ++restarts_;
        // A restart also counts as an exit with code 0, so `wait_for_exit` wakes for it;
        // `restarts()` tells the two apart.
        exit_codes_.push_back(0);
        changed_.notify_all();
    }

    // --- tray -----------------------------------------------------------------
    struct FakeTray : platform::TrayIcon {
        std::vector<platform::TrayMenuItem> menu;
        std::optional<std::string> menu_error;
        std::function<void(const std::string&)> menu_handler;
        std::function<void(const platform::TrayIconEvent&)> icon_handler;
        std::optional<std::string> set_menu(std::vector<platform::TrayMenuItem> items) override {
            // A scripted error leaves the previous menu in place.
            if (menu_error) return menu_error;
            menu = std::move(items);
            return std::nullopt;
        }
        void on_menu_event(std::function<void(const std::string&)> h) override { menu_handler = std::move(h); }
        void on_icon_event(std::function<void(const platform::TrayIconEvent&)> h) override {
            icon_handler = std::move(h);
        }
    };
    std::optional<FakeTray> tray;  // absent: no tray icon configured
    platform::TrayIcon* tray_by_id(std::string_view id) override {
        // The pointer leads into the optional, so it is good only until `tray` is reset.
        return tray && id == "main-tray" ? &*tray : nullptr;
    }

    // --- windows ------------------------------------------------------------
    bool exists(std::string_view label) override {
        return with(label, [](FakeWindow&) { return true; });
    }
    std::optional<std::string> build_window(const platform::WindowSpec& spec) override {
        await_loop();
        std::lock_guard lock(mutex_);
        // Logged before the outcome is known, so `requests()` shows failed builds too; a scripted
        // error wins over the check for a duplicate label.
        log_.push_back("build " + spec.label);
        if (build_error) return *build_error;
        if (windows_.count(spec.label)) return "a window with the label `" + spec.label + "` already exists";
        windows_[spec.label].spec = spec;
        windows_[spec.label].on_top = spec.always_on_top;
        return std::nullopt;
    }
    bool show(std::string_view l) override {
        return request("show", l, [](FakeWindow& w) { w.visible = true; });
    }
    bool hide(std::string_view l) override {
        return request("hide", l, [](FakeWindow& w) { w.visible = false; });
    }
    bool close(std::string_view l) override {
        await_loop();
        std::lock_guard lock(mutex_);
        log_.push_back("close " + std::string(l));
        return windows_.erase(std::string(l)) > 0;
    }
    bool unminimize(std::string_view l) override {
        return request("unminimize", l, [](FakeWindow& w) { w.minimized = false; });
    }
    bool focus(std::string_view l) override {
        // Only this window's flag changes; a test that needs the focus to leave another window
        // clears that one through `change`.
        return request("focus", l, [](FakeWindow& w) { w.focused = true; });
    }
    bool set_always_on_top(std::string_view l, bool on) override {
        return request("always_on_top", l, [on](FakeWindow& w) { w.on_top = on; });
    }
    bool set_size(std::string_view l, double width, double height) override {
        return request("set_size", l, [=](FakeWindow& w) {
            // Written into the spec because `inner_rect` answers from there.
            w.spec.width = width;
            w.spec.height = height;
        });
    }
    bool set_position(std::string_view l, double x, double y) override {
        return request("set_position", l, [=](FakeWindow& w) {
            w.spec.x = x;
            w.spec.y = y;
        });
    }
    bool eval(std::string_view l, std::string_view script) override {
        // The log gets only `eval` and the label; the script text is kept with the window, in
        // `scripts`.
        return request("eval", l, [s = std::string(script)](FakeWindow& w) { w.scripts.push_back(s); });
    }
    bool start_dragging(std::string_view l) override {
        return request("start_dragging", l, [](FakeWindow&) {});
    }

    std::optional<bool> is_minimized(std::string_view l) override {
        // A scripted failure and an unknown label both answer nullopt, so a caller can't tell them
        // apart.
        return query(l, [](FakeWindow& w) { return w.fail_minimized ? std::nullopt : std::optional(w.minimized); });
    }
    std::optional<bool> is_visible(std::string_view l) override {
        return query(l, [](FakeWindow& w) { return w.fail_visible ? std::nullopt : std::optional(w.visible); });
    }
    std::optional<bool> is_focused(std::string_view l) override {
        return query(l, [](FakeWindow& w) { return w.fail_focused ? std::nullopt : std::optional(w.focused); });
    }
    std::optional<bool> is_maximized(std::string_view l) override {
        return query(l, [](FakeWindow&) { return std::optional(false); });
    }
    std::optional<Rect> inner_rect(std::string_view l) override {
        return query(l, [](FakeWindow& w) {
            // A window never given a position reports 0, 0.
            return std::optional(Rect{w.spec.x.value_or(0), w.spec.y.value_or(0), w.spec.width, w.spec.height});
        });
    }
    // No frame is modelled, so both rectangles are equal.
    std::optional<Rect> outer_rect(std::string_view l) override { return inner_rect(l); }
    std::optional<double> scale_factor(std::string_view l) override {
        // With no monitor scripted the scale is 1.0, while `current_monitor` answers nullopt for
        // the same window.
        return query(l, [this](FakeWindow&) { return std::optional(monitor ? monitor->scale : 1.0); });
    }
    std::optional<platform::Monitor> current_monitor(std::string_view l) override {
        return query(l, [this](FakeWindow&) { return monitor; });
    }

    // --- scripting and inspection -------------------------------------------
    std::optional<platform::Monitor> monitor;  // what current_monitor answers
    std::optional<std::string> build_error;
    bool fail_emit = false;

    void add_window(const std::string& label, FakeWindow w = {}) {
        std::lock_guard lock(mutex_);
        // The label given wins over the one in `w.spec`, and a window already under it is
        // replaced. No request is logged and the loop isn't waited for.
        w.spec.label = label;
        windows_[label] = w;
    }
    std::optional<FakeWindow> window(const std::string& label) const {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second;
    }
    template <class F>
    void change(const std::string& label, F f) {
        std::lock_guard lock(mutex_);
        // `at` throws for an unknown label. `f` runs with `mutex_` held, so it must not call the
        // shell's other methods, which would lock it again.
        f(windows_.at(label));
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    void clear_requests() {
        std::lock_guard lock(mutex_);
        log_.clear();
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
        // Counts from the shell's start, not from this call: with one such event already recorded,
        // a `count` of 2 waits for just one more. False means the limit passed first.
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
    bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !exit_codes_.empty(); });
    }
    int restarts() const {
        std::lock_guard lock(mutex_);
        return restarts_;
    }

private:
    void await_loop() {
        // Waits without touching `mutex_`, so emits and inspection go on meanwhile. The hold is
        // checked only here: a call already past this point finishes even if the loop is held
        // right after.
        std::unique_lock lock(loop_mutex_);
        loop_free_.wait(lock, [&] { return !loop_held_; });
    }
    template <class F>
    bool with(std::string_view label, F f) {
        await_loop();
        std::lock_guard lock(mutex_);
        auto it = windows_.find(std::string(label));
        return it != windows_.end() && f(it->second);
    }
    template <class F>
    bool request(const char* what, std::string_view label, F f) {
        await_loop();
        std::lock_guard lock(mutex_);
        // Logged before the look-up, so a request for a window that doesn't exist is recorded too,
        // although it returns false.
        log_.push_back(std::string(what) + " " + std::string(label));
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return false;
        f(it->second);
        return true;
    }
    template <class F>
    auto query(std::string_view label, F f) -> decltype(f(std::declval<FakeWindow&>())) {
        await_loop();
        std::lock_guard lock(mutex_);
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return std::nullopt;
        return f(it->second);
    }

    mutable std::mutex mutex_;
    // Signalled for events and exits only; changes to windows or the request log wake nobody.
    mutable std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    std::vector<int> exit_codes_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<std::string> log_;
    int restarts_ = 0;
    // No method here takes it while holding `mutex_`, or the other way round, so the two have no
    // order to keep.
    std::mutex loop_mutex_;
    std::condition_variable loop_free_;
    bool loop_held_ = false;
    std::vector<std::function<void()>> held_work_;
};

}  // namespace pendro::testing
