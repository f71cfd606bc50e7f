#pragma once
// One connection to the PulseAudio server: a threaded main loop and its
// context. Internal to the PulseAudio backend and the microphone poller;
// callers hold the loop's lock around every call into the context.

#include "base/result.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pendro::audio::pulse {

inline constexpr std::chrono::milliseconds kServerTimeout{5000};

class PulseLoop {
public:
    // `server` empty: the default server (PULSE_SERVER, then the user's).
    static Result<std::shared_ptr<PulseLoop>> connect(const std::optional<std::string>& server,
                                                      const std::string& client_name);
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // With the lock held.
    bool ready() const;
    std::string error_text() const;
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    // Waits (lock held) until `done` holds, the context fails, or `limit`
    // passes. True when `done` holds.
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = kServerTimeout);
    // Waits for an operation to finish and releases it; false on timeout or
    // a failed context (the operation is then cancelled).
    bool finish(pa_operation* op, std::chrono::milliseconds limit = kServerTimeout);

    class Lock {
    public:
        explicit Lock(PulseLoop& loop) : loop_(loop.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Server defaults, read with the lock held.
    struct ServerDefaults {
        std::string default_sink;
        std::string default_source;
    };
    Result<ServerDefaults> server_defaults();

private:
    PulseLoop() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace pendro::audio::pulse
