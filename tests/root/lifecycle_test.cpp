#include "root/lifecycle.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace pendro {
namespace {

using platform::WindowEvent;
using testing::TestApp;

class SlowRecording final : public RecordingService {
public:
    std::chrono::milliseconds stop_takes{0};
    std::chrono::milliseconds finalize_takes{0};
    std::atomic<bool> stop_called{false}, finalize_done{false};
    std::optional<std::chrono::steady_clock::time_point> finalize_until;

    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override { return Error{"unused"}; }
    Result<RecordingStopped> stop_recording_sync(App&) override {
        stop_called = true;
        std::this_thread::sleep_for(stop_takes);
        return Error{"no recording in progress"};
    }
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point until) override {
        finalize_until = until;
        std::this_thread::sleep_for(std::min(finalize_takes, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 until - std::chrono::steady_clock::now())));
        finalize_done = std::chrono::steady_clock::now() < until;
    }
};

class MicMonitorDouble final : public MicMonitor {
public:
    std::atomic<int> stops{0};
    void start(App&) override {}
    void stop() override { ++stops; }
};

// Short real timings: the structure of the sequence is what is checked. The
// deadline stays far enough away that a loaded machine still finishes the
// cleanup first, except where a test wants the deadline to win.
ExitTimings quick(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000)) {
    return {deadline, std::chrono::milliseconds(20), {}};
}

TEST(WindowEvents, ClosingTheMainWindowHidesItAndTellsThePagesOnce) {
    TestApp t;
    t.shell.add_window("main");
    Lifecycle life(*t.app);
    for (int i = 0; i < 2; ++i) {
        WindowEvent close{"main", WindowEvent::Kind::close_requested};
        life.on_window_event(close);
        EXPECT_TRUE(close.prevent_close);
        EXPECT_FALSE(t.shell.window("main")->visible);
        t.shell.show("main");
    }
    EXPECT_EQ(t.shell.events_named("first_hide_to_tray").size(), 1u);

    WindowEvent pill_close{"pill", WindowEvent::Kind::close_requested};
    life.on_window_event(pill_close);
    EXPECT_FALSE(pill_close.prevent_close) << "companion windows close normally";
}

TEST(WindowEvents, FocusClosesTheBanner) {
    TestApp t;
    Lifecycle life(*t.app);
    t.shell.add_window("meeting-banner");
    WindowEvent lost{"main", WindowEvent::Kind::focus_changed, false};
    life.on_window_event(lost);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(t.shell.exists("meeting-banner")) << "losing focus leaves the banner";
    WindowEvent gained{"main", WindowEvent::Kind::focus_changed, true};
    life.on_window_event(gained);
    for (int i = 0; i < 200 && t.shell.exists("meeting-banner"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(t.shell.exists("meeting-banner"));
}

TEST(ExitSequence, HoldsTheFirstRequestCleansUpAndKeepsItsCode) {
    SlowRecording recording;
    MicMonitorDouble mic;
    TestApp t(&recording, nullptr, &mic);
    for (const char* label : {"main", "pill", "copilot-popout", "meeting-banner"}) t.shell.add_window(label);
    Lifecycle life(*t.app, quick());

    EXPECT_EQ(life.on_exit_requested(1), std::nullopt) << "the first request is held back";
    ASSERT_TRUE(t.shell.wait_for_exit());
    EXPECT_EQ(t.shell.exit_codes().front(), 1) << "a failure code survives the cleanup";
    EXPECT_EQ(mic.stops, 1);
    EXPECT_TRUE(recording.stop_called);
    EXPECT_TRUE(recording.finalize_done);
    for (const char* label : {"pill", "copilot-popout", "meeting-banner"}) EXPECT_FALSE(t.shell.exists(label)) << label;
    EXPECT_TRUE(t.shell.exists("main"));
    EXPECT_EQ(life.on_exit_requested(0), 1) << "later requests go through with the first code";
}

TEST(ExitSequence, WaitsForTheRecordingsEndWithinTheDeadline) {
    SlowRecording recording;
    recording.finalize_takes = std::chrono::milliseconds(150);
    TestApp t(&recording);
    Lifecycle life(*t.app, quick());
    const auto start = std::chrono::steady_clock::now();
    life.on_exit_requested(0);
    ASSERT_TRUE(t.shell.wait_for_exit());
    EXPECT_TRUE(recording.finalize_done);
    ASSERT_TRUE(recording.finalize_until);
    EXPECT_LT(*recording.finalize_until, start + std::chrono::milliseconds(2000)) << "the wait ends before the deadline";
}

TEST(ExitSequence, AHungStopIsCutOffByTheDeadline) {
    SlowRecording recording;
    recording.stop_takes = std::chrono::milliseconds(2000);
    TestApp t(&recording);
    t.shell.add_window("pill");
    Lifecycle life(*t.app, quick(std::chrono::milliseconds(300)));
    life.on_exit_requested(0);
    ASSERT_TRUE(t.shell.wait_for_exit(std::chrono::milliseconds(1500)));
    EXPECT_EQ(t.shell.exit_codes(), std::vector<int>{0});
    EXPECT_TRUE(t.shell.exists("pill")) << "the cleanup had not got that far";
}

}  // namespace
}  // namespace pendro
