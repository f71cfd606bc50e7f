#pragma once
// The Linux desktop shell: GTK 3 windows with WebKitGTK web views, our own
// page scheme over the embedded assets, and the page ↔ native channel.
// GTK stays out of this header; the channel's meaning is platform/page_channel.h.

#include "platform/context.h"
#include "platform/host.h"
#include "platform/ipc.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pendro::platform::gtk {

struct ShellHooks {
    // True when the command is the program's; false answers "not found".
    std::function<bool(IncomingCall)> invoke;
    // Platform commands ("plugin:…", the bridge's direct emit included),
    // held to the access table; always answers.
    std::function<void(IncomingCall)> platform;
    // Runs once on the event-loop thread after the configured windows exist.
    std::function<std::optional<std::string>()> setup;
    std::function<void(WindowEvent&)> window_event;
    // A web or mail link a page tried to open: for the system's handler.
    std::function<void(const std::string& url)> open_externally;
    // The code to end the loop with, or nothing to hold this request back.
    std::function<std::optional<int>(int code)> exit_requested;
};

class GtkShell final : public Shell {
public:
    GtkShell(ApplicationContext context, int argc, char** argv);
    ~GtkShell() override;

    void set_hooks(ShellHooks hooks);
    // Runs once the main window's first page has loaded, with its web view (a
    // WebKitWebView*) and a way to end the loop at once with a code: the
    // end-to-end driver's way in, set only by builds with test hooks.
    using PageLoaded = std::function<void(void* web_view, std::function<void(int code)> end_loop)>;
    void on_main_page_loaded(PageLoaded hook);
    // Runs each time a companion window's page has loaded, with its web view and
    // label: the end-to-end driver's way into those windows (test builds only).
    using CompanionPageLoaded = std::function<void(void* web_view, const std::string& label)>;
    void on_companion_page_loaded(CompanionPageLoaded hook);
    // Creates the configured windows, runs the setup hook and the event loop.
    int run();

    // True once request_restart() has ended the loop: the caller relaunches
    // after releasing what the next instance needs.
    bool restart_requested() const;

    void emit(std::string_view event, const nlohmann::json& payload) override;
    void post(std::function<void()> work) override;
    void request_exit(int code) override;
    void request_restart() override;
    TrayIcon* tray_by_id(std::string_view id) override;

    bool exists(std::string_view label) override;
    std::optional<std::string> build_window(const WindowSpec& spec) override;
    bool show(std::string_view label) override;
    bool hide(std::string_view label) override;
    bool close(std::string_view label) override;
    bool unminimize(std::string_view label) override;
    bool focus(std::string_view label) override;
    bool set_always_on_top(std::string_view label, bool on_top) override;
    bool set_size(std::string_view label, double width, double height) override;
    bool set_position(std::string_view label, double x, double y) override;
    bool eval(std::string_view label, std::string_view script) override;
    bool start_dragging(std::string_view label) override;
    std::optional<bool> is_minimized(std::string_view label) override;
    std::optional<bool> is_visible(std::string_view label) override;
    std::optional<bool> is_focused(std::string_view label) override;
    std::optional<bool> is_maximized(std::string_view label) override;
    std::optional<Rect> inner_rect(std::string_view label) override;
    std::optional<Rect> outer_rect(std::string_view label) override;
    std::optional<double> scale_factor(std::string_view label) override;
    std::optional<Monitor> current_monitor(std::string_view label) override;

    struct Impl;  // opaque; public only so the backend's helpers can name it

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendro::platform::gtk
