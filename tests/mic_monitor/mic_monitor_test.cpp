/*
 * Tests the microphone monitor without audio hardware, in two layers. The first feeds scripted
 * answers and a hand-moved clock through EdgeDetector and then on_system_mic_on, which decides
 * whether an edge becomes a system_mic_on event. The second runs PollingMicMonitor's real thread
 * with fake pollers that it gets from a factory. Those tests clear the global LAST_MIC_NUDGE
 * first, since it outlives a single test.
 */
#include "mic_monitor/mic_monitor.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>

#include <deque>

namespace pendro::mic_monitor {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;

// Time stands still except in advance, so the gates' limits can be hit to the millisecond.
class FakeClock final : public Clock {
public:
    MonotonicInstant now() const override { return now_; }
    void advance(std::chrono::milliseconds by) { now_ += by; }

private:
    MonotonicInstant now_ = MonotonicInstant{} + 1000h;
};

// One poll each: an answer, or a failed poll ("x"). Time moves by `after`
// before the poll; `recording`/`start` set the recording's state first.
struct Step {
    const char* poll;  // "on", "off" or "x"
    std::chrono::milliseconds after = 1000ms;
    bool recording = false;
    bool recording_starts = false;  // MIC_GRACE_UNTIL := now + 1.5 s
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> reports_at;  // indices of the steps that emit
};

// The gap case reports at 1.0 s, goes off at 1.5 s and on at 2.0 s: 1 s after the report is under
// the 2 s gap. At 7.0 s the microphone is still on, so there is no new edge. A grace of 1.5 s
// holds back an edge at 1.0 s but not one at exactly 1.5 s.
TEST(MicMonitorGates, EdgesAndGates) {
    const Case cases[] = {
        {"another app turns the mic on", {{"off"}, {"on"}}, {1}},
        {"it stays on for minutes", {{"on"}, {"on", 60s}, {"on", 60s}, {"on", 60s}}, {0}},
        {"off then on again after 1 s: the 2 s gap holds it, and that activation stays unreported",
         {{"on"}, {"off", 500ms}, {"on", 500ms}, {"on", 5s}},
         {0}},
        {"off then on again after 3 s", {{"on"}, {"off", 1500ms}, {"on", 1500ms}}, {0, 2}},
        {"a failed poll between two answers in use does not reset the edge", {{"on"}, {"x"}, {"on"}}, {0}},
        {"failed polls at first, then a working one", {{"x"}, {"x"}, {"on"}}, {2}},
        {"while recording", {{"on", 1000ms, true}, {"off", 1000ms, true}, {"on", 5s, true}}, {}},
        {"within the grace after a start", {{"off", 0ms, false, true}, {"on", 1000ms}}, {}},
        {"right at the end of the grace", {{"off", 0ms, false, true}, {"on", 1500ms}}, {1}},
        {"after the grace, once the recording has stopped",
         {{"off", 0ms, true, true}, {"on", 2s, true}, {"off", 1s}, {"on", 1s}},
         {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shell, clock, gates and detector are new for each case, so no edge or nudge carries
        // over.
        FakeShell shell;
        FakeClock clock;
        std::atomic<bool> recording{false};
        GuardedInstant grace, nudge;
        Gates gates{recording, grace, nudge, clock};
        EdgeDetector edges;
        std::vector<int> reported;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            clock.advance(s.after);
            recording = s.recording;
            // Set after the clock has advanced, so the grace counts from this step and not from
            // the one before.
            if (s.recording_starts) grace.at = clock.now() + 1500ms;
            const std::string poll = s.poll;
            const Result<bool> answer = poll == "x" ? Result<bool>(Error{"no device"}) : Result<bool>(poll == "on");
            // The detector sees each answer, but the gates are asked only on an edge. An edge they
            // turn down is already used up, so it is not reported later.
            if (edges.observe(answer) && on_system_mic_on(shell, gates)) reported.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(reported, c.reports_at);
        // Checks the shell as well as the return value, so a true result without an event, or the
        // reverse, is caught.
        EXPECT_EQ(shell.events_named("system_mic_on").size(), c.reports_at.size());
        for (auto& e : shell.events_named("system_mic_on")) EXPECT_TRUE(e.payload.is_null());
    }
}

// A nudge left by an earlier test could be under 2 s old and would suppress the report this test
// waits for.
void forget_last_nudge() {
    std::lock_guard lock(LAST_MIC_NUDGE.mutex);
    LAST_MIC_NUDGE.at.reset();
}

// Answers from a script, then "off" forever; counts its polls.
class ScriptedPoller final : public MicSessionPoller {
public:
    // The counter belongs to the test, because the monitor owns the poller and the test still
    // reads the count after stopping it.
    explicit ScriptedPoller(std::deque<Result<bool>> script, std::atomic<int>& polls)
        : script_(std::move(script)), polls_(polls) {}
    Result<bool> poll() override {
        ++polls_;
        if (script_.empty()) return false;
        auto next = script_.front();
        script_.pop_front();
        return next;
    }

private:
    std::deque<Result<bool>> script_;
    std::atomic<int>& polls_;
};

// The script holds one real edge, from off to on; the failure between two "on" answers must not
// make a second. Waiting for 8 polls means all 6 scripted answers are used up.
TEST(MicMonitorThread, PollsReportsOnceAndStops) {
    std::atomic<int> polls{0};
    FakeShell shell;
    forget_last_nudge();
    // Declared after polls and shell, so it is destroyed before the things its thread uses.
    PollingMicMonitor monitor(
        "scripted",
        [&] {
            return std::make_unique<ScriptedPoller>(
                std::deque<Result<bool>>{Error{"no device yet"}, false, true, true, Error{"blip"}, true}, polls);
        },
        1ms);
    monitor.start(shell);
    monitor.start(shell);  // a second start does nothing
    ASSERT_TRUE(shell.wait_for("system_mic_on"));
    while (polls < 8) std::this_thread::sleep_for(1ms);
    monitor.stop();
    EXPECT_FALSE(monitor.running());
    // Taken after stop has returned; 20 ms would fit many polls at a 1 ms interval if the thread
    // were still running.
    const int after_stop = polls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(polls, after_stop) << "no poll after the stop returned";
    EXPECT_EQ(shell.events_named("system_mic_on").size(), 1u);
}

// An exception leaving the thread's function would end the process. Caught and treated as a
// failure, it lets the second poll's "on" count as the first edge.
TEST(MicMonitorThread, APollThatThrowsIsAFailedPoll) {
    class Throwing final : public MicSessionPoller {
    public:
        explicit Throwing(std::atomic<int>& polls) : polls_(polls) {}
        Result<bool> poll() override {
            if (++polls_ == 1) throw std::runtime_error("driver fault");
            return true;
        }

    private:
        std::atomic<int>& polls_;
    };
    std::atomic<int> polls{0};
    FakeShell shell;
    forget_last_nudge();
    PollingMicMonitor monitor(
        "throwing", [&] { return std::make_unique<Throwing>(polls); }, 1ms);
    monitor.start(shell);
    EXPECT_TRUE(shell.wait_for("system_mic_on"));
    monitor.stop();
}

}  // namespace
}  // namespace pendro::mic_monitor
