/*
 * Wraps another RecordingService and makes the event loop sleep around each stop; the other calls
 * pass straight through. When a stop comes from another thread, the hold is posted to the loop and
 * the stop waits until it has begun. On the loop's own thread the stop runs first and the sleep
 * follows. hold_here() does the sleeping and prints the times.
 */
#include "test_hooks/hold_loop_at_stop.h"

#include "app/app.h"

#include <glib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace pendro::test_hooks {

namespace {

using Clock = std::chrono::steady_clock;

long long unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The test reads this line to know the hold happened and when, against the log.
void hold_here(std::chrono::milliseconds hold) {
    // The steady clock measures the length, which clock changes cannot distort; the system clock
    // gives times that can be compared with the log.
    const auto from = Clock::now();
    const long long from_unix = unix_ms_now();
    std::this_thread::sleep_for(hold);
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
    std::fprintf(stderr, "E2E-HOLD-LOOP held the event loop %lld ms at the stop, Unix ms %lld to %lld\n",
                 static_cast<long long>(held.count()), from_unix, unix_ms_now());
    std::fflush(stderr);
}

}  // namespace

std::optional<std::chrono::milliseconds> HoldLoopAtStop::requested() {
    const char* text = std::getenv("PENDRO_E2E_HOLD_LOOP_AT_STOP_MS");
    if (!text) return std::nullopt;
    long long ms = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, ms);
    // The whole text must be a positive number: "250" gives 250 ms, while "250ms", "0" and "-5"
    // give no hold.
    if (error != std::errc() || at != end || ms <= 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

Result<RecordingStarted> HoldLoopAtStop::start_recording(App& app, StartRecordingArgs args) {
    return inner_.start_recording(app, std::move(args));
}

Result<RecordingStopped> HoldLoopAtStop::stop_recording_sync(App& app) {
    if (g_main_context_is_owner(g_main_context_default())) {
        // Waiting here for a posted hold would wait forever.
        auto stopped = inner_.stop_recording_sync(app);
        hold_here(hold_);
        return stopped;
    }
    // The loop is held before the stop lands, so everything the stop and
    // its finalize send the windows queues behind the hold.
    auto begun = std::make_shared<std::promise<void>>();
    auto taken = begun->get_future();
    app.shell().post([begun, hold = hold_] {
        // Signalled before the sleep, so the stop goes ahead during the hold and not after it.
        begun->set_value();
        hold_here(hold);
    });
    // The limit keeps a stuck loop from blocking the stop; after 2 s the stop is made anyway.
    if (taken.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        std::fprintf(stderr, "E2E-HOLD-LOOP the event loop did not take the hold within 2 s\n");
        std::fflush(stderr);
    }
    return inner_.stop_recording_sync(app);
}

std::optional<std::string> HoldLoopAtStop::current_session_meeting_id() { return inner_.current_session_meeting_id(); }

std::optional<std::string> HoldLoopAtStop::ending_meeting_id() { return inner_.ending_meeting_id(); }

void HoldLoopAtStop::wait_for_finalize(std::chrono::steady_clock::time_point until) { inner_.wait_for_finalize(until); }

}  // namespace pendro::test_hooks
