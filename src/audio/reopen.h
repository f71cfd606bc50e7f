#pragma once
// A capture stream that outlives its device. When the running stream fails
// (the sound server restarted, the headset was unplugged) it is reopened on
// whatever the default device is now, again and again with a short capped
// pause while the server is away, until it opens or its owner releases it.
// When the default device changes under a running stream (a headset plugged
// in), the stream moves to the new default. The microphone and the system
// sound each have their own.

#include "audio/backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pendro::audio {

enum class CaptureSource { microphone, system };

// "microphone" or "system": how events and log lines name a source.
std::string_view source_name(CaptureSource source);

struct ReopenPolicy {
    std::chrono::milliseconds first_pause{250};
    std::chrono::milliseconds max_pause{2000};
};

// A started stream and the device it runs on (kept while the stream lives).
struct OpenedCapture {
    std::shared_ptr<Device> device;
    std::unique_ptr<InputStream> stream;
    std::string device_name;
};

// Builds and starts the source's stream on the current default device, with
// `on_error` as the stream's failure report.
using CaptureOpener = std::function<Result<OpenedCapture>(ErrorCallback on_error)>;

// The id of the device the opener would open now; none when there is none
// (or it can't be read).
using DefaultDeviceProbe = std::function<std::optional<std::string>()>;

// Called on the reopener's own thread, never with a lock of ours held.
// `restored` follows every new stream: after a loss, and after a move to a
// new default device, which `moving` announces before the old stream goes.
struct ReopenListener {
    std::function<void(const std::string& error)> lost;
    std::function<void(const std::string& device)> restored;
    std::function<void()> moving;
};

class ReopeningCapture final {
public:
    // Without a probe the stream stays on its device until it fails.
    ReopeningCapture(CaptureSource source, CaptureOpener opener, ReopenListener listener, ReopenPolicy policy = {},
                     DefaultDeviceProbe probe = {});
    // Stops reopening (waiting for an open under way), then releases the stream.
    ~ReopeningCapture();
    ReopeningCapture(const ReopeningCapture&) = delete;
    ReopeningCapture& operator=(const ReopeningCapture&) = delete;

    // The failure report to build the first stream with.
    ErrorCallback error_callback();
    // The first stream, built with error_callback() and started: from now on
    // a failure reopens. A failure reported before is handled then.
    void adopt(OpenedCapture first);
    // Tells it the defaults may have changed (safe on any thread, and after
    // the reopener is gone): it moves to the default device if that is
    // another one than its stream's.
    std::function<void()> defaults_changed();

private:
    ErrorCallback callback_for(std::uint64_t generation);
    void run();
    // Both with the lock held, leaving it held.
    void recover(std::unique_lock<std::mutex>& lock, const std::string& error);
    void follow_default(std::unique_lock<std::mutex>& lock);
    // Opens on the default device until it opens or the reopener closes;
    // `told_lost`: the listener has already heard of the loss.
    void reopen(std::unique_lock<std::mutex>& lock, bool told_lost);

    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t generation = 0;  // of the stream whose failure counts
        std::optional<std::string> failure;
        bool lost = false;     // a failed stream not yet replaced
        bool recheck = false;  // the defaults may have changed
        bool closed = false;
    };

    const CaptureSource source_;
    const CaptureOpener opener_;
    const ReopenListener listener_;
    const ReopenPolicy policy_;
    const DefaultDeviceProbe probe_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    OpenedCapture current_;  // under state_->mutex
    std::thread worker_;
};

}  // namespace pendro::audio
