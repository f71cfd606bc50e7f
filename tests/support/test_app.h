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

struct TestApp {
    UnbuiltRecording unbuilt_recording;
    Companions companions;
    UnbuiltControlServer unbuilt_control_server;
    UnbuiltOAuthLoopback unbuilt_oauth;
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
                                             control ? *control : unbuilt_control_server, oauth ? *oauth : unbuilt_oauth,
                                             hardware ? *hardware : unbuilt_hardware,
                                             mic ? *mic : unbuilt_mic_monitor})) {}
    ~TestApp() { runtime.shutdown(); }
};

}  // namespace pendro::testing
