#pragma once
// An App without windows for the fuzz targets: events are serialised the way
// the shell serialises them (so text that isn't valid UTF-8 is a finding)
// and then dropped; no recording runs.

#include "app/app.h"
#include "control_server/control_server.h"
#include "oauth_loopback/oauth_loopback.h"
#include "companion_window/companion.h"
#include "platform/runtime.h"

#include <atomic>

namespace pendro::fuzzing {

class QuietShell final : public platform::WindowlessShell {
public:
    QuietShell() : WindowlessShell("no windows") {}
    // The default dump is strict and throws on invalid UTF-8, so emitted counts only the payloads
    // that serialised.
    void emit(std::string_view, const nlohmann::json& payload) override {
        (void)payload.dump(-1, ' ', true);
        ++emitted;
    }
    // There is no queue: work finishes before post returns, so a lock the caller holds is still
    // held while it runs.
    void post(std::function<void()> work) override { work(); }
    void request_exit(int) override {}
    void request_restart() override {}

    std::atomic<std::size_t> emitted{0};
};

class IdleRecording final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override { return Error{"no recording"}; }
    Result<RecordingStopped> stop_recording_sync(App&) override { return Error{"no recording in progress"}; }
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}
};

class NoDevices final : public AudioDevices {
public:
    // "denied" is a successful result, not an Error, so callers take their normal path.
    Result<std::string> probe_mic() override { return std::string("denied"); }
    Result<std::vector<AudioDevice>> list_audio_devices() override { return std::vector<AudioDevice>{}; }
};

class NoProbe final : public HardwareProber {
public:
    Result<nlohmann::json> run_hardware_probe() override { return Error{"no probe"}; }
};

class NoMicMonitor final : public MicMonitor {
public:
    void start(App&) override {}
    void stop() override {}
};

struct QuietApp {
    QuietShell shell;
    platform::Runtime runtime{1, 1};
    IdleRecording recording;
    Companions windows;
    LoopbackControlServer control_server;
    OAuthLoopbackListener oauth;
    NoProbe hardware;
    NoMicMonitor mic_monitor;
    NoDevices devices;
    // Declared last so that everything passed in is built before it and destroyed after it.
    App app{shell, runtime, Services{recording, windows, control_server, oauth, hardware, mic_monitor, devices}};
};

}  // namespace pendro::fuzzing
