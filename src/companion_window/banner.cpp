// The meeting banner and the actions it hands to the main window.

#include "app/app.h"
#include "companion_window/companion.h"

#include <fmt/format.h>

namespace pendro {

namespace {

constexpr std::string_view kBanner = "meeting-banner";
// The fallback corner equals what place_companion gives for a 1280-wide screen at scale 1: 1280 -
// 360 - 16 = 904, with the margin of 16 as y.
constexpr Placement kBannerPlacement{Placement::Corner::top_right, 360, 128, 16, 904, 16};

bool is_video(const MeetingBannerArgs& args) { return args.variant && *args.variant == "video"; }

// Unknown words fall back instead of passing through: a variant other than "video" is sent as
// plain, a source other than "event" as meeting. A missing URL leaves "url=" empty, and a title
// "Q&A" goes out as Q%26A.
std::string banner_query(const MeetingBannerArgs& args) {
    return fmt::format("id={}&title={}&minutes={}&variant={}&url={}&source={}", url_encode(args.meeting_id),
                       url_encode(args.title), args.minutes_until, is_video(args) ? "video" : "plain",
                       url_encode(args.meeting_url.value_or("")),
                       args.source && *args.source == "event" ? "event" : "meeting");
}

}  // namespace

std::string meeting_banner_url(const MeetingBannerArgs& args) { return "meeting-banner?" + banner_query(args); }

Status Companions::show_meeting_banner(App& app, const MeetingBannerArgs& args) {
    auto& windows = app.shell();
    const double height = is_video(args) ? 140 : 128;
    if (windows.exists(kBanner)) {
        // Re-target the open banner: the query holds only encoded values,
        // numbers and fixed words, so it never breaks out of the quotes.
        windows.show(kBanner);
        windows.set_always_on_top(kBanner, true);
        windows.set_size(kBanner, 360, height);
        // Assigning location.search loads the page again with the new query but keeps a fragment,
        // hence the hash is cleared first.
        windows.eval(kBanner,
                     fmt::format("window.location.hash = ''; window.location.search = '?{}'", banner_query(args)));
        return std::nullopt;
    }
    Placement placement = kBannerPlacement;
    // Set before companion_spec copies it. A top-right corner doesn't depend on the height, so the
    // taller video banner keeps the same y.
    placement.height = height;
    auto spec = companion_spec(std::string(kBanner), meeting_banner_url(args), "Pendro — meeting starting", placement,
                               main_monitor(windows));
    spec.resizable = false;
    spec.shadow = false;
    if (auto error = windows.build_window(spec)) return Error{"create banner window: " + *error};
    return std::nullopt;
}

void Companions::hide_meeting_banner(App& app) {
    if (app.shell().exists(kBanner)) app.shell().close(kBanner);
}

// The banner closes only once the event is out; if emitting throws, it stays open and the caller
// gets the error. An absent URL is sent as JSON null, so the key is there either way.
Status Companions::request_meeting_action(App& app, const std::string& action, const std::string& title,
                                          const std::optional<std::string>& meeting_url) {
    bring_main_forward(app.shell());
    try {
        app.events().emit("meeting_action",
                          {{"action", action},
                           {"title", title},
                           {"meetingUrl", meeting_url ? nlohmann::json(*meeting_url) : nlohmann::json()}});
    } catch (const std::exception& e) {
        return Error{std::string("emit meeting_action: ") + e.what()};
    }
    if (app.shell().exists(kBanner)) app.shell().close(kBanner);
    return std::nullopt;
}

void Companions::spawn_close_banner_on_focus(App& app) {
    // The job holds app by reference and may run after this returns, so the App must outlive it.
    app.runtime().spawn([&app] {
        if (app.shell().exists(kBanner)) app.shell().close(kBanner);
    });
}

}  // namespace pendro
