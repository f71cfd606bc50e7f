/*
 * Checks how Lifecycle reacts to window events and how it runs the exit sequence. The first exit
 * request is held back while a cleanup stops the microphone monitor and the recording, waits for
 * the main window if a meeting is being finished, and closes the companion windows; a watchdog
 * forces the exit if the deadline comes first. Tests observe this through the shell's windows,
 * events and exit codes, and steer it with recording doubles and ExitTimings. Doubles are declared
 * before the Lifecycle so that they outlive it.
 */
#include "root/lifecycle.h"
#include "support/call.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

namespace pendro {
namespace {

using platform::WindowEvent;
using testing::TestApp;

// Has no meeting to report, so the exit never waits for the page; the two delays decide how long
// stopping and finalizing take.
class SlowRecording final : public RecordingService {
public:
    std::chrono::milliseconds stop_takes{0};
    std::chrono::milliseconds finalize_takes{0};
    // Atomic because the cleanup writes them while the test's own thread goes on.
    std::atomic<bool> stop_called{false}, finalize_done{false};
    // Not atomic, so read it only after the exit has been seen.
    std::optional<std::chrono::steady_clock::time_point> finalize_until;

    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override { return Error{"unused"}; }
    Result<RecordingStopped> stop_recording_sync(App&) override {
        stop_called = true;
        std::this_thread::sleep_for(stop_takes);
        // Reports an error even after the delay; the exit sequence must carry on to finalizing
        // regardless.
        return Error{"no recording in progress"};
    }
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point until) override {
        finalize_until = until;
        // Sleeps for the shorter of the set delay and the time left. With 150 ms set and nearly
        // 2000 ms left it sleeps 150 ms and finalize_done becomes true; with less time left than
        // the delay it sleeps up to the limit and finalize_done stays false.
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
    // The last field, the sleep function, is left empty here; HeldWatchdog fills it in to control
    // the watchdog.
    return {deadline, std::chrono::milliseconds(20), {}};
}

TEST(WindowEvents, ClosingTheMainWindowHidesItAndTellsThePagesOnce) {
    TestApp t;
    t.shell.add_window("main");
    Lifecycle life(*t.app);
    // Closes twice, because the window must be hidden on both rounds while the event is sent only
    // on the first.
    for (int i = 0; i < 2; ++i) {
        WindowEvent close{"main", WindowEvent::Kind::close_requested};
        life.on_window_event(close);
        EXPECT_TRUE(close.prevent_close);
        EXPECT_FALSE(t.shell.window("main")->visible);
        // Shown again so that the second round really tests the hiding instead of finding the
        // window already hidden.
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
    // Nothing signals that a close did not happen, so a wrong one gets 50 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(t.shell.exists("meeting-banner")) << "losing focus leaves the banner";
    WindowEvent gained{"main", WindowEvent::Kind::focus_changed, true};
    life.on_window_event(gained);
    // The banner may close after the handler returns, so this polls for up to 200 times 5 ms,
    // about one second.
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

    // An empty result means the request is held; a code, as in the last check of this test, means
    // it may go through.
    EXPECT_EQ(life.on_exit_requested(1), std::nullopt) << "the first request is held back";
    ASSERT_TRUE(t.shell.wait_for_exit());
    EXPECT_EQ(t.shell.exit_codes().front(), 1) << "a failure code survives the cleanup";
    EXPECT_EQ(mic.stops, 1);
    EXPECT_TRUE(recording.stop_called);
    EXPECT_TRUE(recording.finalize_done);
    for (const char* label : {"pill", "copilot-popout", "meeting-banner"}) EXPECT_FALSE(t.shell.exists(label)) << label;
    EXPECT_TRUE(t.shell.exists("main"));
    // Asks with 0 and gets 1, because the code of the first request is kept.
    EXPECT_EQ(life.on_exit_requested(0), 1) << "later requests go through with the first code";
}

TEST(ExitSequence, WaitsForTheRecordingsEndWithinTheDeadline) {
    SlowRecording recording;
    recording.finalize_takes = std::chrono::milliseconds(150);
    TestApp t(&recording);
    Lifecycle life(*t.app, quick());
    // Taken before the request, so start plus 2000 ms is no later than the sequence's own
    // deadline. A finalize limit below that sum therefore leaves time for the rest of the cleanup.
    const auto start = std::chrono::steady_clock::now();
    life.on_exit_requested(0);
    ASSERT_TRUE(t.shell.wait_for_exit());
    EXPECT_TRUE(recording.finalize_done);
    ASSERT_TRUE(recording.finalize_until);
    EXPECT_LT(*recording.finalize_until, start + std::chrono::milliseconds(2000))
        << "the wait ends before the deadline";
}

TEST(ExitSequence, AHungStopIsCutOffByTheDeadline) {
    SlowRecording recording;
    recording.stop_takes = std::chrono::milliseconds(2000);
    TestApp t(&recording);
    t.shell.add_window("pill");
    Lifecycle life(*t.app, quick(std::chrono::milliseconds(300)));
    life.on_exit_requested(0);
    // The 1500 ms limit lies between the 300 ms deadline and the 2000 ms stop, so an exit seen in
    // time cannot have come from a stop that returned.
    ASSERT_TRUE(t.shell.wait_for_exit(std::chrono::milliseconds(1500)));
    EXPECT_EQ(t.shell.exit_codes(), std::vector<int>{0});
    EXPECT_TRUE(t.shell.exists("pill")) << "the cleanup had not got that far";
}

// A meeting that records until the exit's stop takes it out.
class RecordingMeeting final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override { return Error{"unused"}; }
    Result<RecordingStopped> stop_recording_sync(App&) override {
        // The cleanup stops the recording while the test asks for the meeting id, so both go
        // through the mutex.
        std::lock_guard lock(mutex_);
        if (!meeting_) return Error{"no recording in progress"};
        // Nothing sets the meeting again, so one instance serves a single recording and further
        // stops get the error.
        meeting_.reset();
        events->emit("session_state", {{"active", false}, {"meeting_id", nullptr}});
        return RecordingStopped{1.0, 2};
    }
    std::optional<std::string> current_session_meeting_id() override {
        std::lock_guard lock(mutex_);
        return meeting_;
    }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}

    // Not owned, and must be set before the exit is requested: a stop with a meeting present
    // dereferences it.
    platform::EventSink* events = nullptr;

private:
    std::mutex mutex_;
    std::optional<std::string> meeting_ = "m1";
};

// Keeps the watchdog asleep until the test ends, so an exit can only come
// from the cleanup. Declared after the Lifecycle, whose end waits for it.
struct HeldWatchdog {
    std::promise<void> release;
    // Built from the promise above, so the two members must stay in this order. The sleep function
    // captures its own copy of the shared future.
    std::shared_future<void> released = release.get_future().share();
    ExitTimings timings(std::chrono::milliseconds deadline) {
        return {deadline, std::chrono::milliseconds(20), [deadline, gate = released](std::chrono::milliseconds d) {
                    // The watchdog's sleep is recognised by its length alone. With a deadline of
                    // 60000 ms a sleep of exactly that length blocks on the gate, while one of 20
                    // ms really sleeps; the deadline must therefore differ from the other
                    // durations in use.
                    if (d == deadline)
                        gate.wait();
                    else
                        std::this_thread::sleep_for(d);
                }};
    }
    // Locals are destroyed in reverse order, so an instance declared after the Lifecycle opens the
    // gate before the Lifecycle's end waits for the watchdog. This also holds when an ASSERT
    // leaves the test early. Use one per HeldWatchdog, since a promise accepts a value only once.
    struct OpenAtEnd {
        HeldWatchdog& held;
        ~OpenAtEnd() { held.release.set_value(); }
    };
};

TEST(ExitSequence, QuittingWhileRecordingWaitsForTheMainWindowToFinishTheMeeting) {
    RecordingMeeting recording;
    TestApp with(&recording);
    // The double emits session_state into the same shell, which lets the test compare its place in
    // the event order with the quit notice.
    recording.events = &with.shell;
    HeldWatchdog watchdog;
    const auto deadline = std::chrono::milliseconds(60'000);  // only the page's answer ends the wait here
    Lifecycle life(*with.app, watchdog.timings(deadline));
    HeldWatchdog::OpenAtEnd open_at_end{watchdog};
    with.shell.add_window("pill");

    life.on_exit_requested(0);
    ASSERT_TRUE(with.shell.wait_for("quitting_while_recording"));
    ASSERT_TRUE(with.shell.wait_for("session_state"));
    const auto events = with.shell.events();
    ASSERT_EQ(events.front().event, "quitting_while_recording") << "the page hears of the quit before the stop";
    const auto told = with.shell.events_named("quitting_while_recording");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].payload["meeting_id"], "m1");
    // The page is told the time it has left, not a point in time: more than 0 and at most the full
    // 60000 ms.
    EXPECT_GT(told[0].payload["deadline_ms"].get<std::int64_t>(), 0);
    EXPECT_LE(told[0].payload["deadline_ms"].get<std::int64_t>(), deadline.count());
    EXPECT_FALSE(recording.current_session_meeting_id()) << "the recording is stopped while the page finishes";

    // A report for another meeting is not the answer.
    ASSERT_TRUE(testing::call(*with.app, "quit_finish_done", nlohmann::json{{"meetingId", "m2"}})->ok);
    // The m2 report was accepted as a call, yet the exit must still be pending after 300 ms.
    EXPECT_FALSE(with.shell.wait_for_exit(std::chrono::milliseconds(300)));
    EXPECT_TRUE(with.shell.exists("pill")) << "the windows stay while the page finishes";

    const auto done = testing::call(*with.app, "quit_finish_done", nlohmann::json{{"meetingId", "m1"}});
    ASSERT_TRUE(done->ok);
    EXPECT_EQ(done->value, nullptr);
    ASSERT_TRUE(with.shell.wait_for_exit());
    EXPECT_EQ(with.shell.exit_codes(), std::vector<int>{0});
    EXPECT_FALSE(with.shell.exists("pill"));
}

TEST(ExitSequence, AMainWindowThatNeverAnswersIsGivenUpOnAtTheDeadline) {
    testing::LogCapture logs(log::Level::info);
    RecordingMeeting recording;
    TestApp t(&recording);
    recording.events = &t.shell;
    HeldWatchdog watchdog;
    // The watchdog is held for this same 400 ms, so the exit below can only come from the cleanup
    // giving up its wait.
    Lifecycle life(*t.app, watchdog.timings(std::chrono::milliseconds(400)));
    HeldWatchdog::OpenAtEnd open_at_end{watchdog};
    life.on_exit_requested(0);
    ASSERT_TRUE(t.shell.wait_for_exit()) << "the cleanup stops waiting by itself";
    EXPECT_EQ(t.shell.events_named("quitting_while_recording").size(), 1u);
    EXPECT_TRUE(logs.contains("exit_requested · main window did not finish meeting=m1 in time"));
    EXPECT_TRUE(logs.contains("exit_requested · cleanup done, exiting"));

    // Too late: the sequence has moved on.
    EXPECT_TRUE(testing::call(*t.app, "quit_finish_done", nlohmann::json{{"meetingId", "m1"}})->ok);
    // The late report still gets an ok reply but must not add a second exit code.
    EXPECT_EQ(t.shell.exit_codes(), std::vector<int>{0});
}

// An End whose session is out but whose transcript is still draining.
class EndingMeeting final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override { return Error{"unused"}; }
    Result<RecordingStopped> stop_recording_sync(App&) override { return Error{"no recording in progress"}; }
    // No current session, yet ending_meeting_id names m1: the exit has to consult both before it
    // decides that no meeting needs finishing.
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    std::optional<std::string> ending_meeting_id() override { return "m1"; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}
};

TEST(ExitSequence, AQuitDuringAnEndsDrainWaitsForTheMainWindowToFinishTheMeetingToo) {
    EndingMeeting recording;
    TestApp t(&recording);
    HeldWatchdog watchdog;
    Lifecycle life(*t.app, watchdog.timings(std::chrono::milliseconds(60'000)));
    HeldWatchdog::OpenAtEnd open_at_end{watchdog};
    life.on_exit_requested(0);
    // The stop returns an error in this double, so the notice must depend on the meeting id and
    // not on a successful stop.
    ASSERT_TRUE(t.shell.wait_for("quitting_while_recording"));
    EXPECT_EQ(t.shell.events_named("quitting_while_recording").at(0).payload["meeting_id"], "m1");
    EXPECT_FALSE(t.shell.wait_for_exit(std::chrono::milliseconds(300))) << "the exit waits for the page's answer";
    ASSERT_TRUE(testing::call(*t.app, "quit_finish_done", nlohmann::json{{"meetingId", "m1"}})->ok);
    ASSERT_TRUE(t.shell.wait_for_exit());
    EXPECT_EQ(t.shell.exit_codes(), std::vector<int>{0});
}

TEST(ExitSequence, WithNothingRecordingThePageIsNotAsked) {
    TestApp t;
    Lifecycle life(*t.app, quick());
    life.on_exit_requested(0);
    ASSERT_TRUE(t.shell.wait_for_exit());
    // Checked after the exit, when the sequence has passed the point where it would have asked the
    // page.
    EXPECT_TRUE(t.shell.events_named("quitting_while_recording").empty());
}

}  // namespace
}  // namespace pendro
