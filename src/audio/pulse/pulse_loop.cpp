/*
 * Runs a PulseAudio context on its own thread and turns its asynchronous calls into blocking ones.
 * A caller takes the lock, starts an operation and sleeps in wait(), which releases the lock until
 * a callback signals, the time limit passes or the connection fails. finish() builds on this for
 * single operations, and connect() returns only a loop whose context is ready.
 */
#include "audio/pulse/pulse_loop.h"

#include <pulse/rtclock.h>

namespace pendro::audio::pulse {

namespace {

void on_context_state(pa_context*, void* self) { static_cast<PulseLoop*>(self)->signal(); }

bool context_failed(pa_context* context) {
    const auto state = pa_context_get_state(context);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

Result<std::shared_ptr<PulseLoop>> PulseLoop::connect(const std::optional<std::string>& server,
                                                      const std::string& client_name) {
    std::shared_ptr<PulseLoop> self(new PulseLoop());
    self->loop_ = pa_threaded_mainloop_new();
    if (!self->loop_) return Error{"could not create the PulseAudio main loop"};
    self->context_ = pa_context_new(pa_threaded_mainloop_get_api(self->loop_), client_name.c_str());
    if (!self->context_) return Error{"could not create a PulseAudio context"};
    pa_context_set_state_callback(self->context_, on_context_state, self.get());

    // Taken before the thread starts, so that it cannot handle events until the connection has
    // been requested. As it is declared after self, an early return unlocks first and then
    // destroys the loop.
    Lock lock(*self);
    if (pa_threaded_mainloop_start(self->loop_) < 0) return Error{"could not start the PulseAudio main loop"};
    // A desktop session starts its sound server itself; we never spawn one.
    if (pa_context_connect(self->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return Error{self->error_text()};
    const bool up = self->wait([&] { return pa_context_get_state(self->context_) == PA_CONTEXT_READY; });
    if (!up) {
        auto text = self->error_text();
        return Error{context_failed(self->context_) ? text : "timed out connecting to the PulseAudio server"};
    }
    return self;
}

PulseLoop::~PulseLoop() {
    // The context is taken down under the lock because the thread may still be using it. Stopping
    // joins that thread and so has to happen after unlocking, or both would wait forever.
    if (context_) {
        if (loop_) pa_threaded_mainloop_lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        if (loop_) pa_threaded_mainloop_unlock(loop_);
    }
    if (loop_) {
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
}

bool PulseLoop::ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

std::string PulseLoop::error_text() const { return pa_strerror(pa_context_errno(context_)); }

// Call with the lock held. The condition is tested first on every wake-up, since signals are
// shared by all waiters, and a condition that is met wins over an alarm or a failed connection.
bool PulseLoop::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    struct Alarm {
        PulseLoop* self;
        bool rang = false;
    } alarm{this};
    const auto usec = static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC;
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + usec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* a = static_cast<Alarm*>(data);
            a->rang = true;
            a->self->signal();
        },
        &alarm);
    bool ok = false;
    while (!(ok = done()) && !alarm.rang && !context_failed(context_)) pa_threaded_mainloop_wait(loop_);
    // The timer points at alarm on this stack frame, so it must be freed before returning.
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ok;
}

// Takes over the caller's reference to op; null, from a request that could not be made, gives
// false.
bool PulseLoop::finish(pa_operation* op, std::chrono::milliseconds limit) {
    if (!op) return false;
    const bool done = wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, limit);
    // Stops a late reply from writing into the caller's stack frame after it has returned.
    if (!done) pa_operation_cancel(op);
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
}

Result<PulseLoop::ServerDefaults> PulseLoop::server_defaults() {
    struct Reply {
        PulseLoop* self;
        std::optional<ServerDefaults> defaults;
    } reply{this, std::nullopt};
    auto* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<Reply*>(data);
            // A null info means that the query failed; defaults then stays empty and becomes an
            // error below. A missing name becomes an empty string, which callers read as no
            // default.
            if (info)
                r->defaults = ServerDefaults{info->default_sink_name ? info->default_sink_name : "",
                                             info->default_source_name ? info->default_source_name : ""};
            r->self->signal();
        },
        &reply);
    if (!finish(op) || !reply.defaults) return Error{"could not read the server's defaults: " + error_text()};
    return *reply.defaults;
}

}  // namespace pendro::audio::pulse
