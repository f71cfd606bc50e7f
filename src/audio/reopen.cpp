/*
 * Keeps one capture stream running by replacing it from a single worker thread. Callbacks on other
 * threads leave a note in the shared State and wake run(), which calls recover() for a failure or
 * follow_default() for a changed default; both take the old stream down and end in reopen(). The
 * lock guards State and current_ and is dropped around the opener, the probe, the listener and
 * stream releases. The order of use is error_callback(), building the stream with it, then
 * adopt().
 */
#include "audio/reopen.h"

#include "base/logging.h"
#include "base/panic.h"

#include <algorithm>
#include <utility>

namespace pendro::audio {

namespace {

constexpr std::string_view kTarget = "pendro_lib::audio";

}  // namespace

std::string_view source_name(CaptureSource source) {
    return source == CaptureSource::microphone ? "microphone" : "system";
}

ReopeningCapture::ReopeningCapture(CaptureSource source, CaptureOpener opener, ReopenListener listener,
                                   ReopenPolicy policy, DefaultDeviceProbe probe)
    : source_(source),
      opener_(std::move(opener)),
      listener_(std::move(listener)),
      policy_(policy),
      probe_(std::move(probe)) {}

// Joins the worker, so it must not run from a listener callback, which is on that same thread. The
// stream is taken after the join because an open under way may still store a new one.
ReopeningCapture::~ReopeningCapture() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->changed.notify_all();
    if (worker_.joinable()) worker_.join();
    // Outside our lock: releasing a stream waits for the library's thread,
    // which may be reporting a failure into that lock.
    OpenedCapture last;
    {
        std::lock_guard lock(state_->mutex);
        last = std::move(current_);
    }
    last.stream.reset();
}

// Captures the shared state and not `this`, so a late report finds valid memory after the reopener
// is gone.
ErrorCallback ReopeningCapture::callback_for(std::uint64_t generation) {
    // Runs on the library's thread: it only notes the failure and wakes the worker.
    return [state = state_, generation](const std::string& error) {
        {
            std::lock_guard lock(state->mutex);
            // A report from a replaced stream carries an older generation, say 1 against 2, and is
            // dropped. A second report doesn't overwrite the first.
            if (state->generation != generation || state->failure || state->lost) return;
            state->failure = error;
        }
        state->changed.notify_all();
    };
}

ErrorCallback ReopeningCapture::error_callback() {
    std::lock_guard lock(state_->mutex);
    return callback_for(state_->generation);
}

void ReopeningCapture::adopt(OpenedCapture first) {
    {
        std::lock_guard lock(state_->mutex);
        current_ = std::move(first);
    }
    // Call adopt() once: assigning over a running std::thread ends the program.
    worker_ = std::thread([this] { guarded([this] { run(); }); });
}

std::function<void()> ReopeningCapture::defaults_changed() {
    // Runs on the library's thread: it only wakes the worker.
    return [state = state_] {
        {
            std::lock_guard lock(state->mutex);
            state->recheck = true;
        }
        state->changed.notify_all();
    };
}

void ReopeningCapture::run() {
    std::unique_lock lock(state_->mutex);
    for (;;) {
        // The wait tests flags, not the notification, so a failure noted before the worker started
        // is found at once.
        state_->changed.wait(lock, [&] { return state_->closed || state_->failure || state_->recheck; });
        if (state_->closed) return;
        // A reopen after a failure lands on the default anyway.
        state_->recheck = false;
        if (state_->failure)
            recover(lock, *std::exchange(state_->failure, std::nullopt));
        else
            follow_default(lock);
    }
}

void ReopeningCapture::recover(std::unique_lock<std::mutex>& lock, const std::string& error) {
    state_->lost = true;
    // Moved out under the lock, released without it. The old stream and device are gone before the
    // opener asks for new ones.
    OpenedCapture failed = std::move(current_);
    lock.unlock();

    log::warn(kTarget, "audio capture · {} stream failed: {} — reopening on the default device", source_name(source_),
              error);
    failed.stream.reset();
    failed.device.reset();
    if (listener_.lost) listener_.lost(error);
    lock.lock();
    reopen(lock, true);
}

void ReopeningCapture::follow_default(std::unique_lock<std::mutex>& lock) {
    if (!probe_ || !current_.device) return;
    const std::string on = current_.device->id();
    lock.unlock();
    const auto wanted = probe_();  // asks the server: outside our lock
    log::debug(kTarget, "audio capture · {} on {}, default {}", source_name(source_), on, wanted.value_or("none"));
    lock.lock();
    // Things may have changed during the probe. A failure noted meanwhile stays set, and run()
    // handles it on its next round.
    if (state_->closed || state_->failure || state_->lost || !wanted || *wanted == on) return;

    // The old stream's failure, if it comes now, no longer counts.
    ++state_->generation;
    state_->lost = true;
    OpenedCapture old = std::move(current_);
    lock.unlock();
    log::info(kTarget, "audio capture · {} moving from {} to the new default device {}", source_name(source_), on,
              *wanted);
    if (listener_.moving) listener_.moving();
    old.stream.reset();
    old.device.reset();
    lock.lock();
    reopen(lock, false);
}

void ReopeningCapture::reopen(std::unique_lock<std::mutex>& lock, bool told_lost) {
    const auto name = source_name(source_);
    auto pause = policy_.first_pause;
    for (unsigned attempt = 1;; ++attempt) {
        if (state_->closed) return;
        // A new number for each attempt, so a late report from a failed attempt doesn't count
        // against its successor.
        const auto generation = ++state_->generation;
        lock.unlock();

        auto opened = opener_(callback_for(generation));
        if (opened) {
            const std::string device = opened.value().device_name;
            log::info(kTarget, "audio capture · {} reopened on {} (attempt {})", name, device, attempt);
            lock.lock();
            // Both callers emptied current_ first, so no stream is released under the lock here.
            current_ = std::move(opened.value());
            state_->lost = false;
            lock.unlock();
            if (listener_.restored) listener_.restored(device);
            lock.lock();
            return;
        }
        log::warn(kTarget, "audio capture · {} reopen attempt {} failed: {} — next try in {} ms", name, attempt,
                  opened.error(), pause.count());
        // After a move the listener knows of no loss yet, so the first failed attempt reports it,
        // once.
        if (!told_lost && listener_.lost) listener_.lost(opened.error());
        told_lost = true;
        lock.lock();
        // Only closing cuts the pause short. By default the pauses run 250, 500, 1000, 2000 and
        // then stay at 2000 ms.
        if (state_->changed.wait_for(lock, pause, [&] { return state_->closed; })) return;
        pause = std::min(pause * 2, policy_.max_pause);
    }
}

}  // namespace pendro::audio
