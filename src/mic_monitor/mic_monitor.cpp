/*
 * Polls the microphone on a background thread and emits an event when it goes from unused to used
 * by others. Each answer goes through an EdgeDetector, and a rising edge must then pass the gates
 * in on_system_mic_on. The mutex guards the thread handle and the stop flag's pointer, while the
 * loop reads the flag itself through its own shared copy, without the lock. The event sink is held
 * by reference and must outlive the thread, which stop() joins.
 */
#include "mic_monitor/mic_monitor.h"

#include "app/app.h"
#include "base/logging.h"
#include "base/panic.h"

#include <pthread.h>

#include <nlohmann/json.hpp>

namespace pendro::mic_monitor {

namespace {
constexpr std::string_view kTarget = "pendro_lib::mic_monitor";
constexpr std::string_view kPlatformTarget = "pendro_lib::mic_monitor::platform";
constexpr int kTicksBetweenPolls = 10;
}  // namespace

bool on_system_mic_on(platform::EventSink& events, Gates& gates) {
    if (gates.recording.load()) return false;
    const auto now = gates.clock.now();
    {
        std::lock_guard lock(gates.grace_until.mutex);
        if (gates.grace_until.at && now < *gates.grace_until.at) return false;
    }
    {
        std::lock_guard lock(gates.last_nudge.mutex);
        if (gates.last_nudge.at && now - *gates.last_nudge.at < kNudgeGap) return false;
        // Stored under the same lock as the check, so two callers cannot both pass. A report at
        // 10.0 s blocks one at 11.9 s and lets one at 12.0 s through; a failed emission uses up
        // the gap too.
        gates.last_nudge.at = now;
    }
    log::info(kTarget, "mic_monitor · system mic turned on (not Pendro) — nudging renderer");
    try {
        events.emit("system_mic_on", nullptr);
    } catch (...) {
        // An emission error is not reported.
    }
    return true;
}

bool EdgeDetector::observe(const Result<bool>& answer) {
    // Treating a failure as "not in use" would make the sequence true, error, true report twice.
    if (!answer) return false;
    const bool rising = answer.value() && !in_use_;
    in_use_ = answer.value();
    return rising;
}

PollingMicMonitor::PollingMicMonitor(std::string poller_name, PollerFactory make_poller, std::chrono::milliseconds tick,
                                     const Clock& clock)
    : poller_name_(std::move(poller_name)), make_poller_(std::move(make_poller)), tick_(tick), clock_(clock) {}

PollingMicMonitor::~PollingMicMonitor() { stop(); }

const Clock& PollingMicMonitor::steady_clock() {
    static const SteadyClock clock;
    return clock;
}

void PollingMicMonitor::start(App& app) { start(app.events()); }

void PollingMicMonitor::start(platform::EventSink& events) {
    std::lock_guard lock(mutex_);
    // The flag's pointer stays set after stop(), so a monitor runs at most once. If the thread
    // could not be created it is still null, and a later start may try again.
    if (stop_) return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        thread_ = std::thread([this, &events, stop] {
            pthread_setname_np(pthread_self(), "mic-monitor");
            guarded([&] { poll_loop(events, stop); });
        });
    } catch (const std::system_error& e) {
        log::warn(kTarget, "mic_monitor · failed to start: {}", e.code().message());
        return;
    }
    stop_ = std::move(stop);
    log::info(kPlatformTarget, "mic_monitor · {} poller started", poller_name_);
}

void PollingMicMonitor::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (!stop_) return;
        stop_->store(true);
        // Moved out so that the join happens without the mutex and running() need not wait for a
        // poll; a second stop() finds no thread to join.
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

bool PollingMicMonitor::running() const {
    std::lock_guard lock(mutex_);
    return stop_ && !stop_->load();
}

void PollingMicMonitor::poll_loop(platform::EventSink& events, std::shared_ptr<std::atomic<bool>> stop) {
    auto poller = make_poller_();
    EdgeDetector edges;
    Gates gates{.clock = clock_};
    while (!stop->load()) {
        Result<bool> answer = Error{"no poller"};
        if (poller) {
            // A poll that throws is a failed poll, like any other.
            guarded([&] { answer = poller->poll(); });
        }
        // The detector has already taken in the new state, so an edge the gates refuse is dropped,
        // not retried while the microphone stays on.
        if (edges.observe(answer)) on_system_mic_on(events, gates);
        for (int i = 0; i < kTicksBetweenPolls; ++i) {
            if (stop->load()) break;
            std::this_thread::sleep_for(tick_);
        }
    }
}

}  // namespace pendro::mic_monitor
