#pragma once
// What the platform-neutral core needs of the desktop shell. The GTK backend
// (platform/gtk) implements it here; a Windows backend would slot in beside it.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::platform {

// Broadcasts to every web view. Callable from any thread; it only enqueues
// and never waits for the event loop.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// A monitor in physical pixels.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

// What the window builder is given; sizes and positions in logical pixels.
struct WindowSpec {
    std::string label;
    std::string url;  // relative to our page origin, e.g. "floating-pill"
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> x;
    std::optional<double> y;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool shadow = true;
    bool focus = true;
};

// Windows by label. Requests return false when the window is missing or the
// request failed; callers that may drop failures do so. Callable from any
// thread: work is carried out on the event-loop thread, and queries wait for
// its answer (never call a query while holding a lock the loop may need).
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual bool exists(std::string_view label) = 0;
    // An error text when building fails (a window with the label exists, …).
    virtual std::optional<std::string> build_window(const WindowSpec& spec) = 0;
    virtual bool show(std::string_view label) = 0;
    virtual bool hide(std::string_view label) = 0;
    virtual bool close(std::string_view label) = 0;
    virtual bool unminimize(std::string_view label) = 0;
    virtual bool focus(std::string_view label) = 0;
    virtual bool set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual bool set_size(std::string_view label, double width, double height) = 0;  // inner, logical
    virtual bool set_position(std::string_view label, double x, double y) = 0;       // outer, logical
    virtual bool eval(std::string_view label, std::string_view script) = 0;
    virtual bool start_dragging(std::string_view label) = 0;

    virtual std::optional<bool> is_minimized(std::string_view label) = 0;
    virtual std::optional<bool> is_visible(std::string_view label) = 0;
    virtual std::optional<bool> is_focused(std::string_view label) = 0;
    virtual std::optional<bool> is_maximized(std::string_view label) = 0;
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;  // physical pixels
    };
    virtual std::optional<Rect> inner_rect(std::string_view label) = 0;
    virtual std::optional<Rect> outer_rect(std::string_view label) = 0;
    virtual std::optional<double> scale_factor(std::string_view label) = 0;
    // The monitor that holds the window; nullopt when the query fails or
    // reports none.
    virtual std::optional<Monitor> current_monitor(std::string_view label) = 0;
};

// What a window reports to the program (on the event-loop thread).
struct WindowEvent {
    enum class Kind { close_requested, destroyed, focus_changed };
    std::string label;
    Kind kind;
    bool focused = false;        // focus_changed: gained (true) or lost
    bool prevent_close = false;  // close_requested: set to keep the window
};

struct TrayMenuItem {
    std::string id;  // empty for a separator
    std::string text;
    bool separator = false;
};

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class State { pressed, released };
    Kind kind = Kind::click;
    Button button = Button::left;
    State state = State::released;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // An error text when the menu cannot be made.
    virtual std::optional<std::string> set_menu(std::vector<TrayMenuItem> items) = 0;
    // Both run on the event-loop thread.
    virtual void on_menu_event(std::function<void(const std::string& id)> handler) = 0;
    virtual void on_icon_event(std::function<void(const TrayIconEvent&)> handler) = 0;
};

// The running shell as seen by the core.
class Shell : public EventSink, public WindowHost {
public:
    // Runs `work` on the event-loop thread. Callable from any thread.
    virtual void post(std::function<void()> work) = 0;
    // Asks the event loop to end the process with `code` (goes through the
    // run-event handler, which may hold it back once).
    virtual void request_exit(int code) = 0;
    // Like request_exit(0), then starts the program again once this
    // instance has let go of everything.
    virtual void request_restart() = 0;
    // The tray icon the configuration declared, or nullptr when there is none.
    virtual TrayIcon* tray_by_id(std::string_view id) = 0;
};

// A shell that has no windows and no tray (the headless harness, the fuzz
// targets): every window call answers as for a label that doesn't exist,
// and building one fails with `build_error`.
class WindowlessShell : public Shell {
public:
    explicit WindowlessShell(std::string build_error) : build_error_(std::move(build_error)) {}

    TrayIcon* tray_by_id(std::string_view) override { return nullptr; }

    bool exists(std::string_view) override { return false; }
    std::optional<std::string> build_window(const WindowSpec&) override { return build_error_; }
    bool show(std::string_view) override { return false; }
    bool hide(std::string_view) override { return false; }
    bool close(std::string_view) override { return false; }
    bool unminimize(std::string_view) override { return false; }
    bool focus(std::string_view) override { return false; }
    bool set_always_on_top(std::string_view, bool) override { return false; }
    bool set_size(std::string_view, double, double) override { return false; }
    bool set_position(std::string_view, double, double) override { return false; }
    bool eval(std::string_view, std::string_view) override { return false; }
    bool start_dragging(std::string_view) override { return false; }
    std::optional<bool> is_minimized(std::string_view) override { return std::nullopt; }
    std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
    std::optional<bool> is_focused(std::string_view) override { return std::nullopt; }
    std::optional<bool> is_maximized(std::string_view) override { return std::nullopt; }
    std::optional<Rect> inner_rect(std::string_view) override { return std::nullopt; }
    std::optional<Rect> outer_rect(std::string_view) override { return std::nullopt; }
    std::optional<double> scale_factor(std::string_view) override { return std::nullopt; }
    std::optional<Monitor> current_monitor(std::string_view) override { return std::nullopt; }

private:
    std::string build_error_;
};

}  // namespace pendro::platform
