/*
 * Opens, re-shows and closes the companion windows and decides when the recording pill is due. A
 * window already open under its label is shown again; otherwise companion_spec places it by the
 * main window's monitor and the host builds it. Building or hiding the pop-out queues a pill
 * refresh, because the pill gives way to the pop-out. The refresh asks pill_should_show afresh, so
 * the only state kept here is the count of pending refreshes.
 */
#include "companion_window/companion.h"

#include "app/app.h"
#include "base/logging.h"
#include "base/recording_state.h"

#include <fmt/format.h>

namespace pendro {

namespace {

constexpr std::string_view kPill = "pill";
constexpr std::string_view kPopout = "copilot-popout";
constexpr std::string_view kMain = "main";

// Both fallbacks fit a 1280 by 720 screen at scale 1: 1280 - 50 - 24 = 1206 for the pill, 1280 -
// 380 - 24 = 876 and 720 - 580 - 24 = 116 for the pop-out.
constexpr Placement kPillPlacement{Placement::Corner::top_right, 50, 56, 24, 1206, 24};
constexpr Placement kPopoutPlacement{Placement::Corner::bottom_right, 380, 580, 24, 876, 116};

}  // namespace

platform::WindowSpec companion_spec(std::string label, std::string url, std::string title, const Placement& placement,
                                    const std::optional<platform::Monitor>& monitor) {
    platform::WindowSpec spec;
    spec.label = std::move(label);
    spec.url = std::move(url);
    spec.title = std::move(title);
    spec.width = placement.width;
    spec.height = placement.height;
    // The position is worked out from the placement's size, so a caller that wants another size
    // must change the placement before the call, not the spec after it.
    const Point at = place_companion(placement, monitor);
    spec.x = at.x;
    spec.y = at.y;
    spec.decorations = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    return spec;
}

Point place_companion(const Placement& p, const std::optional<platform::Monitor>& monitor) {
    // A zero scale would divide by zero below. Only the monitor's values are divided, as size and
    // margin are logical already: on a 2880-wide monitor at x 0 and scale 2, the pill lands at
    // 1440 - 50 - 24 = 1366.
    if (!monitor || monitor->scale <= 0) return {p.fallback_x, p.fallback_y};
    const double s = monitor->scale;
    const double X = monitor->x, Y = monitor->y, W = monitor->width, H = monitor->height;
    const double x = W / s + X / s - p.width - p.margin;
    const double y = p.corner == Placement::Corner::top_right ? Y / s + p.margin : H / s + Y / s - p.height - p.margin;
    return {x, y};
}

std::optional<platform::Monitor> main_monitor(platform::WindowHost& windows) {
    if (!windows.exists(kMain)) return std::nullopt;
    return windows.current_monitor(kMain);
}

std::string url_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte above 0x7F prints as two hex digits: "é" in UTF-8 becomes %C3%A9. A
    // space becomes %20, not "+".
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

void bring_main_forward(platform::WindowHost& windows) {
    if (!windows.exists(kMain)) return;
    windows.unminimize(kMain);
    windows.show(kMain);
    windows.focus(kMain);
}

bool pill_should_show(platform::WindowHost& windows) {
    if (!RECORDING.load()) return false;
    if (windows.exists(kPopout)) return false;
    if (!windows.exists(kMain)) return true;
    // A query without an answer counts as not minimized, visible and focused, so doubt alone never
    // brings up the pill.
    const bool minimized = windows.is_minimized(kMain).value_or(false);
    const bool visible = windows.is_visible(kMain).value_or(true);
    const bool focused = windows.is_focused(kMain).value_or(true);
    return minimized || !visible || !focused;
}

std::string copilot_popout_url(std::string_view meeting_id) {
    // Encoded, unlike a raw id: "&" or "#" in an id must not cut the query.
    return "copilot-popout?meeting_id=" + url_encode(meeting_id);
}

Status Companions::show_recording_pill(App& app) {
    auto& windows = app.shell();
    if (windows.exists(kPill)) {
        windows.show(kPill);
        windows.set_always_on_top(kPill, true);
        return std::nullopt;
    }
    auto spec =
        companion_spec(std::string(kPill), "floating-pill", "Pendro Recording", kPillPlacement, main_monitor(windows));
    spec.resizable = false;
    spec.shadow = false;
    // The pill opens by itself while the user works elsewhere, so it asks not to take the focus.
    spec.focus = false;
    if (auto error = windows.build_window(spec)) return Error{"create pill window: " + *error};
    return std::nullopt;
}

void Companions::hide_recording_pill(App& app) {
    if (app.shell().exists(kPill)) app.shell().close(kPill);
}

Status Companions::show_copilot_popout(App& app, const std::string& meeting_id) {
    auto& windows = app.shell();
    // An open pop-out only comes to the front; meeting_id matters only when the window is built.
    if (windows.exists(kPopout)) {
        windows.show(kPopout);
        windows.set_always_on_top(kPopout, true);
        windows.focus(kPopout);
        return std::nullopt;
    }
    auto spec = companion_spec(std::string(kPopout), copilot_popout_url(meeting_id), "Pendro co-pilot",
                               kPopoutPlacement, main_monitor(windows));
    spec.min_width = 300;
    spec.min_height = 360;
    if (auto error = windows.build_window(spec)) return Error{"create copilot popout window: " + *error};
    spawn_pill_refresh(app);
    return std::nullopt;
}

void Companions::hide_copilot_popout(App& app) {
    if (app.shell().exists(kPopout)) app.shell().close(kPopout);
    spawn_pill_refresh(app);
}

Status Companions::focus_main_and_open_meeting(App& app, const std::string& meeting_id) {
    bring_main_forward(app.shell());
    try {
        app.events().emit("open_meeting", meeting_id);
    } catch (const std::exception& e) {
        return Error{std::string("emit open_meeting: ") + e.what()};
    }
    return std::nullopt;
}

void Companions::sync_pill_window(App& app) {
    if (pill_should_show(app.shell())) {
        if (auto error = show_recording_pill(app))
            log::warn("pendro_lib::pill_window", "could not open recording pill window: {}", error->message);
    } else {
        hide_recording_pill(app);
    }
}

void Companions::spawn_pill_refresh(App& app) {
    // The count stays above zero while a refresh is queued or running, so only the request that
    // raises it from zero spawns a job.
    if (pending_refreshes_.fetch_add(1) != 0) return;  // the running refresh will go round again
    app.runtime().spawn([this, &app] {
        unsigned seen = 0;
        do {
            seen = pending_refreshes_.load();
            // Subtracting just what was seen before the sync reveals later requests. With seen at
            // 1 and two more arriving meanwhile, fetch_sub returns 3 and leaves 2, so the loop
            // goes round; the next pass takes off 2, reaches zero and ends. Reading the count
            // after the sync instead would swallow requests the sync may have missed.
            sync_pill_window(app);
        } while (pending_refreshes_.fetch_sub(seen) != seen);
    });
}

}  // namespace pendro
