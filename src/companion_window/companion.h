#pragma once
// The three small frameless windows (recording pill, co-pilot pop-out,
// meeting banner) and the rules they share: lookup by label, re-showing
// without rebuilding, placement on the main window's monitor.

#include "app/services.h"
#include "platform/host.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace pendro {

struct Placement {
    enum class Corner { top_right, bottom_right };
    Corner corner;
    double width;
    double height;
    double margin;
    double fallback_x;
    double fallback_y;
};

struct Point {
    double x;
    double y;
};

// Where a companion window goes on `monitor` (physical pixels), in logical
// pixels; the fixed fallback when there is no monitor to go by.
Point place_companion(const Placement& placement, const std::optional<platform::Monitor>& monitor);

// The shared options of the three: frameless, transparent, above others,
// out of the taskbar, placed on the main window's monitor.
platform::WindowSpec companion_spec(std::string label, std::string url, std::string title, const Placement& placement,
                                    const std::optional<platform::Monitor>& monitor);

// The shell's current-monitor answer for the window "main", or nothing.
std::optional<platform::Monitor> main_monitor(platform::WindowHost& windows);

// RFC 3986 unreserved bytes kept, every other byte as %XX (upper case).
std::string url_encode(std::string_view text);

// Unminimize, show, focus: each failure dropped; nothing without "main".
void bring_main_forward(platform::WindowHost& windows);

// Whether the pill should be visible now.
bool pill_should_show(platform::WindowHost& windows);

std::string copilot_popout_url(std::string_view meeting_id);
// The companion windows' routes, which the front end serves from its own
// small entry rather than the main window's.
inline constexpr std::string_view kCompanionRoutes[] = {"floating-pill", "copilot-popout", "meeting-banner"};
inline constexpr std::string_view kCompanionPage = "/companion.html";
std::string meeting_banner_url(const MeetingBannerArgs& args);

class Companions final : public CompanionWindows {
public:
    Status show_recording_pill(App& app) override;
    void hide_recording_pill(App& app) override;
    Status show_copilot_popout(App& app, const std::string& meeting_id) override;
    void hide_copilot_popout(App& app) override;
    Status focus_main_and_open_meeting(App& app, const std::string& meeting_id) override;
    Status show_meeting_banner(App& app, const MeetingBannerArgs& args) override;
    void hide_meeting_banner(App& app) override;
    Status request_meeting_action(App& app, const std::string& action, const std::string& title,
                                  const std::optional<std::string>& meeting_url) override;
    // Refreshes run one at a time; a request made while one runs makes one
    // more run afterwards, so the newest state always wins.
    void spawn_pill_refresh(App& app) override;
    void spawn_close_banner_on_focus(App& app) override;

    // One refresh, on the calling thread.
    void sync_pill_window(App& app);

private:
    std::atomic<unsigned> pending_refreshes_{0};
};

}  // namespace pendro
