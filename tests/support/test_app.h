#pragma once
// An App over the fake shell, with the not-yet-built services and inert
// doubles by default; tests swap in their own service doubles.

#include "app/app.h"
#include "companion_window/companion.h"
#include "platform/runtime.h"
#include "support/fake_shell.h"

#include <future>
#include <memory>

namespace pendro::testing {

// Stand-ins for tests that don't exercise the local servers.
class NoControlServer final : public ControlServer {
public:
    Result<ControlServerInfo> start(App&) override { return Error{"no control server in this test"}; }
};

class NoOAuthLoopback final : public OAuthLoopback {
public:
    Result<OAuthFlowStart> start_oauth_flow(App&, const std::string&) override {
        return Error{"no sign-in loopback in this test"};
    }
};

// No recording can start; stopping answers as with nothing recording.
class NoRecording final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override {
        return Error{"no recording in this test"};
    }
    Result<RecordingStopped> stop_recording_sync(App&) override { return Error{"no recording in progress"}; }
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}
};

// A machine without audio devices.
class NoAudioDevices final : public AudioDevices {
public:
    Result<std::string> probe_mic() override { return std::string("denied"); }
    Result<std::vector<AudioDevice>> list_audio_devices() override { return std::vector<AudioDevice>{}; }
};

// Answers without measuring, so command sweeps stay fast.
class CannedHardwareProber final : public HardwareProber {
public:
    Result<nlohmann::json> run_hardware_probe() override { return nlohmann::json{{"probe_version", 1}}; }
};

class IdleMicMonitor final : public MicMonitor {
public:
    void start(App&) override {}
    void stop() override {}
};

struct TestApp {
    NoRecording no_recording;
    Companions companions;
    NoControlServer no_control_server;
    NoOAuthLoopback no_oauth;
    CannedHardwareProber canned_hardware;
    IdleMicMonitor idle_mic_monitor;
    NoAudioDevices no_audio_devices;

    FakeShell shell;
    platform::Runtime runtime{2, 2};
    std::unique_ptr<App> app;

    explicit TestApp(RecordingService* recording = nullptr, ControlServer* control = nullptr, MicMonitor* mic = nullptr,
                     CompanionWindows* windows = nullptr, OAuthLoopback* oauth = nullptr,
                     HardwareProber* hardware = nullptr, AudioDevices* devices = nullptr)
        : app(std::make_unique<App>(shell, runtime,
                                    Services{recording ? *recording : no_recording, windows ? *windows : companions,
                                             control ? *control : no_control_server, oauth ? *oauth : no_oauth,
                                             hardware ? *hardware : canned_hardware, mic ? *mic : idle_mic_monitor,
                                             devices ? *devices : no_audio_devices})) {}
    ~TestApp() { runtime.shutdown(); }
};

}  // namespace pendro::testing
