#pragma once
// An App over the fake shell, with the not-yet-built services by default;
// tests swap in their own service doubles.

#include "lib/app.h"
#include "lib/unbuilt.h"
#include "pill_window/companion.h"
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

struct TestApp {
    UnbuiltRecording unbuilt_recording;
    Companions companions;
    NoControlServer no_control_server;
    NoOAuthLoopback no_oauth;
    UnbuiltHardwareProber unbuilt_hardware;
    UnbuiltMicMonitor unbuilt_mic_monitor;

    FakeShell shell;
    platform::Runtime runtime{2, 2};
    std::unique_ptr<App> app;

    explicit TestApp(RecordingService* recording = nullptr, ControlServer* control = nullptr,
                     MicMonitor* mic = nullptr, CompanionWindows* windows = nullptr, OAuthLoopback* oauth = nullptr,
                     HardwareProber* hardware = nullptr)
        : app(std::make_unique<App>(shell, runtime,
                                    Services{recording ? *recording : unbuilt_recording,
                                             windows ? *windows : companions,
                                             control ? *control : no_control_server, oauth ? *oauth : no_oauth,
                                             hardware ? *hardware : unbuilt_hardware,
                                             mic ? *mic : unbuilt_mic_monitor})) {}
    ~TestApp() { runtime.shutdown(); }
};

}  // namespace pendro::testing
