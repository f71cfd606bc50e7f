// The microphone monitor against a private PulseAudio daemon, with another
// process (parecord) capturing the default source.

#include "audio/capture.h"
#include "audio/pulse/pulse_backend.h"
#include "mic_monitor/mic_monitor.h"
#include "mic_monitor/pulse_poller.h"
#include "support/audio/pulse_daemon.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace pendro::mic_monitor {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::PulseDaemon;

// Started before the first test, stopped after the last.
PulseDaemon* const& daemon_ = testing::shared_pulse_daemon();

// Polls until `want` (bounded); the answer it last saw.
Result<bool> poll_until(MicSessionPoller& poller, bool want) {
    // Tries up to 100 times with 50 ms between, and keeps going through failed polls. The answer
    // may still be the unwanted one, so callers have to check it.
    Result<bool> answer = Error{"not polled"};
    for (int i = 0; i < 100; ++i) {
        answer = poller.poll();
        if (answer && answer.value() == want) break;
        std::this_thread::sleep_for(50ms);
    }
    return answer;
}

// Names no device, so parecord takes the default source. The caller must end the returned process.
pid_t record_elsewhere() { return daemon_->spawn({"parecord", "--raw", "/dev/null"}); }

TEST(PulsePoller, AnotherProcessCapturingTheDefaultSourceIsInUse) {
    PulseMicPoller poller(daemon_->server());
    // Shows that nothing is capturing yet, so the later "in use" can be put down to parecord.
    auto idle = poller.poll();
    ASSERT_TRUE(idle) << idle.error();
    EXPECT_FALSE(idle.value());

    const pid_t other = record_elsewhere();
    auto busy = poll_until(poller, true);
    // Ended before the assertions, because a failing ASSERT returns at once and would leave
    // parecord recording into the next tests.
    PulseDaemon::end(other);
    ASSERT_TRUE(busy) << busy.error();
    EXPECT_TRUE(busy.value());

    auto after = poll_until(poller, false);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after.value());
}

TEST(PulsePoller, OwnCaptureAndOtherSourcesDoNotCount) {
    audio::pulse::PulseBackend backend(daemon_->server());
    auto mic = backend.default_input_device();
    ASSERT_TRUE(mic);
    auto stream = audio::build_capture_stream(*mic, {1, 48000}, audio::SampleFormat::I16, 1,
                                              audio::make_sample_buffer(), false, nullptr);
    ASSERT_TRUE(stream);
    // The result is true on failure, so false means the stream is running.
    ASSERT_FALSE(stream.value()->play());
    // Another process, but on a source that is not the default.
    const pid_t other = daemon_->spawn({"parecord", "--raw", "--device=spare", "/dev/null"});
    // Nothing signals that parecord has connected. Without this pause the polls might pass simply
    // because there was no stream yet.
    std::this_thread::sleep_for(500ms);

    PulseMicPoller poller(daemon_->server());
    for (int i = 0; i < 5; ++i) {
        auto answer = poller.poll();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_FALSE(answer.value());
        std::this_thread::sleep_for(50ms);
    }
    PulseDaemon::end(other);
}

TEST(PulsePoller, NoServerFailsThePoll) {
    PulseMicPoller poller("unix:/nonexistent/pendro/native");
    // This tests the Result itself, not an answer inside it: the poll has to fail, not report
    // "off". The second poll shows that a failure stays a plain failure.
    EXPECT_FALSE(poller.poll());
    EXPECT_FALSE(poller.poll());
}

// Hands polls through and remembers their answers.
class Watched final : public MicSessionPoller {
public:
    // Shared by the poller, which the monitor owns, and the test, so the counts stay readable
    // whatever happens to the poller.
    struct Log {
        std::mutex mutex;
        std::condition_variable changed;
        int polls = 0;
        int in_use_polls = 0;
    };
    Watched(std::unique_ptr<MicSessionPoller> inner, std::shared_ptr<Log> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    Result<bool> poll() override {
        // Polled before taking the lock, so a slow server does not hold up a test waiting on the
        // log.
        auto answer = inner_->poll();
        std::lock_guard lock(log_->mutex);
        ++log_->polls;
        if (answer && answer.value()) ++log_->in_use_polls;
        log_->changed.notify_all();
        return answer;
    }

private:
    std::unique_ptr<MicSessionPoller> inner_;
    std::shared_ptr<Log> log_;
};

// Waits until `n` polls have seen the microphone in use.
bool wait_in_use(Watched::Log& log, int n) {
    std::unique_lock lock(log.mutex);
    // The count runs from the start of the log, so polls made before this call count too. Returns
    // false after 20 s.
    return log.changed.wait_for(lock, 20s, [&] { return log.in_use_polls >= n; });
}

struct MonitorRun {
    FakeShell shell;
    std::shared_ptr<Watched::Log> log = std::make_shared<Watched::Log>();
    // Declared last, so it is destroyed before the shell and the log. The factory captures a copy
    // of the log pointer instead of this object.
    PollingMicMonitor monitor{
        std::string(kPulsePollerName),
        [log = log] { return std::make_unique<Watched>(std::make_unique<PulseMicPoller>(daemon_->server()), log); },
        10ms};
};

// The monitor's thread may read this global while a test sets it, hence the lock.
void set_grace(std::chrono::steady_clock::time_point until) {
    std::lock_guard lock(MIC_GRACE_UNTIL.mutex);
    MIC_GRACE_UNTIL.at = until;
}

// These gates are global to the process. A grace ending now has passed by the next poll, as the
// end itself no longer counts as grace.
void reset_gates() {
    RECORDING = false;
    set_grace(std::chrono::steady_clock::now());
    std::lock_guard lock(LAST_MIC_NUDGE.mutex);
    LAST_MIC_NUDGE.at.reset();
}

TEST(PulseMicMonitor, AnotherAppsRecordingIsReportedExactlyOnce) {
    reset_gates();
    MonitorRun run;
    run.monitor.start(run.shell);
    const pid_t other = record_elsewhere();
    const bool reported = run.shell.wait_for("system_mic_on", 1, 20s);
    // A few more polls with the recording still going: no second report.
    const bool kept_polling = wait_in_use(*run.log, 5);
    PulseDaemon::end(other);
    run.monitor.stop();
    EXPECT_TRUE(reported);
    EXPECT_TRUE(kept_polling);
    EXPECT_EQ(run.shell.events_named("system_mic_on").size(), 1u);
}

TEST(PulseMicMonitor, SilentWhileRecordingAndDuringTheGrace) {
    struct Case {
        const char* what;
        bool recording;
        std::chrono::seconds grace_left;
    };
    // Each case closes one gate and leaves the other open, so the silence can be put down to that
    // gate.
    for (const Case& c : {Case{"while RECORDING is set", true, 0s}, Case{"before MIC_GRACE_UNTIL", false, 60s}}) {
        SCOPED_TRACE(c.what);
        reset_gates();
        RECORDING = c.recording;
        set_grace(std::chrono::steady_clock::now() + c.grace_left);
        MonitorRun run;
        run.monitor.start(run.shell);
        const pid_t other = record_elsewhere();
        // Without this the test could pass because the capture was never noticed; three in-use
        // polls show that an edge was there to suppress.
        const bool seen = wait_in_use(*run.log, 3);
        PulseDaemon::end(other);
        run.monitor.stop();
        EXPECT_TRUE(seen) << "the poller never saw parecord";
        EXPECT_TRUE(run.shell.events_named("system_mic_on").empty());
    }
    // Otherwise the 60 s grace from the last case would silence later tests in this process.
    reset_gates();
}

}  // namespace
}  // namespace pendro::mic_monitor
