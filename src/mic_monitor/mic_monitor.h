#pragma once
// Reports another application turning on the default microphone as
// `system_mic_on`, except while we record, during the grace period after a
// recording starts, and within 2 seconds of the previous report.

#include "base/recording_state.h"
#include "base/result.h"
#include "app/services.h"
#include "platform/host.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pendro::mic_monitor {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// One look at the capture sessions of the default microphone: whether a
// session of another process is active, or why it could not be told.
class MicSessionPoller {
public:
    virtual ~MicSessionPoller() = default;
    virtual Result<bool> poll() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual MonotonicInstant now() const = 0;
};

class SteadyClock final : public Clock {
public:
    MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
};

inline constexpr std::chrono::seconds kNudgeGap{2};

// When system_mic_on was last emitted.
inline GuardedInstant LAST_MIC_NUDGE;

// The state the gates consult; the process-wide one unless a test brings its own.
struct Gates {
    const std::atomic<bool>& recording = RECORDING;
    GuardedInstant& grace_until = MIC_GRACE_UNTIL;
    GuardedInstant& last_nudge = LAST_MIC_NUDGE;
    const Clock& clock;
};

// Applies the gates in order and emits the event; true when it did.
bool on_system_mic_on(platform::EventSink& events, Gates& gates);

// Calls on_system_mic_on on each rising edge over successful polls; a
// failed poll leaves the previous answer as it was.
class EdgeDetector {
public:
    // True on a rising edge.
    bool observe(const Result<bool>& answer);

private:
    bool in_use_ = false;
};

class PollingMicMonitor final : public pendro::MicMonitor {
public:
    using PollerFactory = std::function<std::unique_ptr<MicSessionPoller>()>;

    // `poller_name` goes into the start line ("mic_monitor · {} poller started").
    // `tick` is the unit of the wait between polls (ten ticks).
    PollingMicMonitor(std::string poller_name, PollerFactory make_poller,
                      std::chrono::milliseconds tick = std::chrono::milliseconds(100),
                      const Clock& clock = steady_clock());
    ~PollingMicMonitor() override;

    void start(App& app) override;
    void start(platform::EventSink& events);
    // Sets the stop flag and joins the thread; at most one tick plus a poll.
    void stop() override;
    bool running() const;

private:
    static const Clock& steady_clock();
    void poll_loop(platform::EventSink& events, std::shared_ptr<std::atomic<bool>> stop);

    std::string poller_name_;
    PollerFactory make_poller_;
    std::chrono::milliseconds tick_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

}  // namespace pendro::mic_monitor
