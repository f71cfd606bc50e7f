/*
 * Checks the small windows beside the main one: the recording pill, the co-pilot pop-out and the
 * meeting banner. Placement, URLs and the rule for showing the pill are tested as plain functions.
 * The rest goes through app commands, with a fake shell recording the windows built, the requests
 * made and the events sent. The recording flag is shared by the whole process, so the fixture
 * clears it around each test.
 */
#include "base/recording_state.h"
#include "companion_window/companion.h"
#include "support/call.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <thread>

namespace pendro {
namespace {

using nlohmann::json;
using platform::Monitor;
using testing::call;
using testing::FakeWindow;
using testing::TestApp;

// After the corner come width, height and margin, then the x and y used when no monitor is known.
constexpr Placement kPill{Placement::Corner::top_right, 50, 56, 24, 1206, 24};
constexpr Placement kPopout{Placement::Corner::bottom_right, 380, 580, 24, 876, 116};
constexpr Placement kBanner{Placement::Corner::top_right, 360, 128, 16, 904, 16};

// Monitor values are divided by the scale before the window's size and margin are taken off. For
// the pill on the second monitor, x is (1920 + 2560) / 1.5 - 50 - 24 = 2912.67. On the third, y is
// -200 / 1.25 + 24 = -136, so negative origins must pass through unclamped.
TEST(CompanionPlacement, CornersOfScaledAndNegativeOriginMonitors) {
    struct Case {
        Placement placement;
        std::optional<Monitor> monitor;
        double x, y;
    } cases[] = {
        {kPill, Monitor{0, 0, 1920, 1080, 1.0}, 1846, 24},
        {kPill, Monitor{1920, 0, 2560, 1440, 1.5}, 2912.0 + 2.0 / 3.0, 24},
        {kPill, Monitor{-1920, -200, 1920, 1080, 1.25}, -74, -136},
        {kPill, std::nullopt, 1206, 24},
        {kPopout, Monitor{0, 0, 1920, 1080, 1.0}, 1516, 476},
        {kPopout, Monitor{1920, 0, 2560, 1440, 1.5}, 2582.0 + 2.0 / 3.0, 356},
        {kPopout, std::nullopt, 876, 116},
        {kBanner, Monitor{0, 0, 1920, 1080, 1.0}, 1544, 16},
        {kBanner, Monitor{1920, 0, 2560, 1440, 1.5}, 2610.0 + 2.0 / 3.0, 16},
        {kBanner, std::nullopt, 904, 16},
    };
    for (const auto& c : cases) {
        const auto at = place_companion(c.placement, c.monitor);
        // The 1.5 scale gives thirds, which a double cannot hold exactly, hence the tolerance.
        EXPECT_NEAR(at.x, c.x, 1e-9);
        EXPECT_NEAR(at.y, c.y, 1e-9);
    }
}

TEST(CompanionUrls, PercentEncodingAndQueries) {
    EXPECT_EQ(url_encode("Q3 review & plan"), "Q3%20review%20%26%20plan");
    // Encoding goes byte by byte, so é gives two escapes.
    EXPECT_EQ(url_encode("café"), "caf%C3%A9");
    EXPECT_EQ(url_encode("a-b.c_d~e"), "a-b.c_d~e");
    // The apostrophe has to be escaped too: a banner that is already open gets its new query
    // inside a single-quoted script string, which a raw one would end.
    EXPECT_EQ(url_encode("a+b/c?d#e'f"), "a%2Bb%2Fc%3Fd%23e%27f");

    // The last three fields are the link, the variant and the source, in that order, although the
    // query puts the variant first. Left out, they become an empty link, `plain` and `meeting`.
    EXPECT_EQ(meeting_banner_url({"m1", "Stand up", 5, std::nullopt, std::nullopt, std::nullopt}),
              "meeting-banner?id=m1&title=Stand%20up&minutes=5&variant=plain&url=&source=meeting");
    EXPECT_EQ(meeting_banner_url({"m", "t", -2, "https://x.test/j?a=1", "video", "event"}),
              "meeting-banner?id=m&title=t&minutes=-2&variant=video&url=https%3A%2F%2Fx.test%2Fj%3Fa%3D1&source=event");
    // An unknown variant falls back to plain, and case matters, so `Video` counts as unknown. The
    // unknown source `calendar` turns into `meeting` in the same way.
    for (const char* variant : {"plain", "Video", ""})
        EXPECT_NE(meeting_banner_url({"m", "t", 0, std::nullopt, variant, "calendar"})
                      .find("minutes=0&variant=plain&url=&source=meeting"),
                  std::string::npos)
            << variant;
    EXPECT_EQ(copilot_popout_url("a&b#c"), "copilot-popout?meeting_id=a%26b%23c");
}

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override { RECORDING = false; }
    void TearDown() override { RECORDING = false; }

    // The main window as the pill rule sees it.
    void main_window(bool visible, bool focused, bool minimized) {
        FakeWindow w;
        w.visible = visible;
        w.focused = focused;
        w.minimized = minimized;
        t.shell.add_window("main", w);
    }

    // Refreshes run in the background, so this polls every 2 ms for about a second and returns
    // false if the pill never reaches the wanted state.
    bool wait_for_pill(bool present) {
        for (int i = 0; i < 500; ++i) {
            if (t.shell.exists("pill") == present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    TestApp t;
};

// Each step changes the window left by the step before, so the order matters. The rule wants a
// recording in progress, no pop-out, and a main window that is missing, hidden, minimized or out
// of focus.
TEST_F(CompanionTest, PillRule) {
    auto& w = t.shell;
    EXPECT_FALSE(pill_should_show(w)) << "not recording";
    RECORDING = true;
    EXPECT_TRUE(pill_should_show(w)) << "recording and no main window";
    main_window(true, true, false);
    EXPECT_FALSE(pill_should_show(w)) << "main window in front";
    w.change("main", [](FakeWindow& m) { m.focused = false; });
    EXPECT_TRUE(pill_should_show(w)) << "main window lost focus";
    // Focus is given back first, so that being minimized is the only reason left to show the pill.
    w.change("main", [](FakeWindow& m) { m.focused = true, m.minimized = true; });
    EXPECT_TRUE(pill_should_show(w)) << "minimized";
    w.change("main", [](FakeWindow& m) { m.minimized = false, m.visible = false; });
    EXPECT_TRUE(pill_should_show(w)) << "hidden";
    // The window is still hidden underneath, so this passes only if a failed query counts as
    // visible, focused and not minimized.
    w.change("main", [](FakeWindow& m) { m.fail_minimized = m.fail_visible = m.fail_focused = true; });
    EXPECT_FALSE(pill_should_show(w)) << "every query failed: treated as in front";
    w.add_window("copilot-popout");
    // The minimized query works again and would call for the pill, which leaves the open pop-out
    // as the only reason against it.
    w.change("main", [](FakeWindow& m) { m.fail_minimized = false, m.minimized = true; });
    EXPECT_FALSE(pill_should_show(w)) << "the pop-out stands in for the pill";
}

TEST_F(CompanionTest, PillIsBuiltOnceWithItsOptionsAndReshownAfterwards) {
    main_window(true, false, false);
    t.shell.monitor = Monitor{0, 0, 1920, 1080, 1.0};
    // Nothing is being recorded here, yet the pill is built: the command does not ask the rule
    // that refreshes follow.
    ASSERT_EQ(call(*t.app, "show_recording_pill")->value, nullptr);
    const auto pill = t.shell.window("pill");
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->spec.url, "floating-pill");
    EXPECT_EQ(pill->spec.title, "Pendro Recording");
    EXPECT_EQ(pill->spec.width, 50);
    EXPECT_EQ(pill->spec.height, 56);
    // 1920 - 50 - 24, from the right edge of the monitor.
    EXPECT_EQ(pill->spec.x, 1846);
    EXPECT_EQ(pill->spec.y, 24);
    EXPECT_FALSE(pill->spec.decorations);
    EXPECT_TRUE(pill->spec.transparent && pill->spec.always_on_top && pill->spec.skip_taskbar);
    EXPECT_FALSE(pill->spec.resizable || pill->spec.shadow || pill->spec.focus);

    t.shell.clear_requests();
    ASSERT_EQ(call(*t.app, "show_recording_pill")->value, nullptr);
    // No build and no focus request: the pill comes back without taking the keyboard from the
    // window in use.
    EXPECT_EQ(t.shell.requests(), (std::vector<std::string>{"show pill", "always_on_top pill"}));

    EXPECT_TRUE(call(*t.app, "hide_recording_pill")->ok);
    EXPECT_FALSE(t.shell.exists("pill"));
    EXPECT_TRUE(call(*t.app, "hide_recording_pill")->ok) << "hiding a missing pill succeeds";

    // The pill has to be gone by now, since only a build can run into this error.
    t.shell.build_error = "no display";
    EXPECT_EQ(call(*t.app, "show_recording_pill")->value, "create pill window: no display");
}

// Eight threads ask 50 times each while the flag stays true. It is cleared only after they have
// all joined, so a single further request has to take the pill away. If that request were merged
// into a refresh that had already read the old flag, the pill would stay.
TEST_F(CompanionTest, RefreshesFollowTheNewestStateHoweverManyAreAsked) {
    main_window(true, false, false);
    RECORDING = true;
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i)
        askers.emplace_back([&] {
            for (int j = 0; j < 50; ++j) t.companions.spawn_pill_refresh(*t.app);
        });
    for (auto& a : askers) a.join();
    ASSERT_TRUE(wait_for_pill(true));
    RECORDING = false;
    t.companions.spawn_pill_refresh(*t.app);
    EXPECT_TRUE(wait_for_pill(false)) << "the last refresh asked for must run";
    int builds = 0;
    // The comparison adds 1 for each matching request and 0 for the others.
    for (const auto& r : t.shell.requests()) builds += r == "build pill";
    EXPECT_EQ(builds, 1) << "serialised refreshes never build the pill twice";
}

TEST_F(CompanionTest, PopoutKeepsItsMeetingAndRefreshesThePill) {
    main_window(true, true, false);
    t.shell.monitor = Monitor{0, 0, 1920, 1080, 1.0};
    ASSERT_TRUE(call(*t.app, "show_copilot_popout", json{{"meetingId", "A&1"}})->ok);
    auto popout = t.shell.window("copilot-popout");
    ASSERT_TRUE(popout);
    EXPECT_EQ(popout->spec.url, "copilot-popout?meeting_id=A%261");
    EXPECT_EQ(popout->spec.title, "Pendro co-pilot");
    EXPECT_EQ(popout->spec.x, 1516);
    EXPECT_EQ(popout->spec.y, 476);
    EXPECT_EQ(popout->spec.min_width, 300);
    EXPECT_EQ(popout->spec.min_height, 360);
    EXPECT_TRUE(popout->spec.resizable && popout->spec.focus);

    t.shell.clear_requests();
    ASSERT_TRUE(call(*t.app, "show_copilot_popout", json{{"meetingId", "B"}})->ok);
    // Unlike the pill, the pop-out is meant to be worked in, so showing it again also gives it
    // focus.
    EXPECT_EQ(t.shell.requests(), (std::vector<std::string>{"show copilot-popout", "always_on_top copilot-popout",
                                                            "focus copilot-popout"}));
    // Asking for meeting B only brings the open window forward; it stays on A until it is closed.
    EXPECT_EQ(t.shell.window("copilot-popout")->spec.url, "copilot-popout?meeting_id=A%261");

    ASSERT_TRUE(call(*t.app, "hide_copilot_popout")->ok);
    EXPECT_FALSE(t.shell.exists("copilot-popout"));
    // Hiding a pop-out that is already gone still succeeds.
    ASSERT_TRUE(call(*t.app, "hide_copilot_popout")->ok);

    t.shell.build_error = "refused";
    EXPECT_EQ(call(*t.app, "show_copilot_popout", json{{"meetingId", "C"}})->value,
              "create copilot popout window: refused");
}

// A second banner request reuses the open window: it is resized for the new variant and its page
// is sent to the new query by script.
TEST_F(CompanionTest, BannerIsRetargetedNotRebuilt) {
    main_window(true, false, false);
    const json plain = {{"meetingId", "m1"}, {"title", "Stand up"}, {"minutesUntil", 5}};
    ASSERT_TRUE(call(*t.app, "show_meeting_banner", plain)->ok);
    auto banner = t.shell.window("meeting-banner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->spec.url, "meeting-banner?id=m1&title=Stand%20up&minutes=5&variant=plain&url=&source=meeting");
    EXPECT_EQ(banner->spec.title, "Pendro — meeting starting");
    EXPECT_EQ(banner->spec.height, 128);
    EXPECT_EQ(banner->spec.x, 904) << "no monitor reported: the fallback";
    EXPECT_FALSE(banner->spec.resizable || banner->spec.shadow);

    json video = plain;
    video["variant"] = "video";
    ASSERT_TRUE(call(*t.app, "show_meeting_banner", video)->ok);
    // Looked up again so that the checks see the window after the second command.
    banner = t.shell.window("meeting-banner");
    EXPECT_EQ(banner->spec.height, 140);
    ASSERT_EQ(banner->scripts.size(), 1u);
    // The query matches the one a new banner would get in its URL, from the question mark on.
    EXPECT_EQ(banner->scripts[0],
              "window.location.hash = ''; window.location.search = "
              "'?id=m1&title=Stand%20up&minutes=5&variant=video&url=&source=meeting'");
    int builds = 0;
    for (const auto& r : t.shell.requests()) builds += r == "build meeting-banner";
    EXPECT_EQ(builds, 1);
}

TEST_F(CompanionTest, MeetingActionsGoToTheMainWindowAndCloseTheBanner) {
    t.shell.add_window("meeting-banner");
    ASSERT_TRUE(call(*t.app, "request_meeting_action", json{{"action", "join"}, {"title", "Stand up"}})->ok);
    const auto events = t.shell.events_named("meeting_action");
    ASSERT_EQ(events.size(), 1u);
    // The link was not given, but its key is still sent, as null, so the receiver always finds the
    // same fields.
    EXPECT_EQ(events[0].payload, (json{{"action", "join"}, {"title", "Stand up"}, {"meetingUrl", nullptr}}));
    EXPECT_FALSE(t.shell.exists("meeting-banner"));

    main_window(false, false, true);
    t.shell.clear_requests();
    ASSERT_TRUE(call(*t.app, "focus_main_and_open_meeting", json{{"meetingId", "m9"}})->ok);
    // The order is part of the check: the window is restored and shown before it is given focus.
    EXPECT_EQ(t.shell.requests(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
    EXPECT_EQ(t.shell.events_named("open_meeting").back().payload, "m9");
}

}  // namespace
}  // namespace pendro
