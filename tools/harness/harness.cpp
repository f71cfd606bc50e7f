// A window-less shell for tests: runs native commands given as JSON lines on
// standard input and prints their answers and every event as JSON lines.
//   {"id": 1, "cmd": "start_recording", "args": {...}}
// prints {"id": 1, "ok": ...} or {"id": 1, "err": "..."}, and events as
// {"event": "...", "payload": ...}. It ends once its input has ended and
// every command has answered. Test builds only. PENDRO_HARNESS_STT_URL
// points it at another speech-to-text service than the build's.

#include "audio/devices.h"
#include "audio/pulse/pulse_backend.h"
#include "control_server/control_server.h"
#include "app/app.h"
#include "root/dispatcher.h"
#include "base/logging.h"
#include "base/panic.h"
#include "root/setup.h"
#include "oauth_loopback/oauth_loopback.h"
#include "companion_window/companion.h"
#include "platform/runtime.h"
#include "recording/recorder.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace pendro {
namespace {

// Prints what the program emits; has no windows and no tray.
class HeadlessShell final : public platform::WindowlessShell {
public:
    HeadlessShell() : WindowlessShell("the headless harness has no windows") {}
    void emit(std::string_view event, const nlohmann::json& payload) override {
        print({{"event", event}, {"payload", payload}});
    }
    void post(std::function<void()> work) override { guarded(work); }
    void request_exit(int) override {}
    void request_restart() override {}

    void print(const nlohmann::json& line) {
        const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

class NoMicMonitor final : public MicMonitor {
public:
    void start(App&) override {}
    void stop() override {}
};

class NoHardwareProbe final : public HardwareProber {
public:
    Result<nlohmann::json> run_hardware_probe() override { return Error{"the harness runs no hardware probe"}; }
};

int run_harness() {
    if (sodium_init() < 0) return 1;
    // Log lines go to standard error so standard output stays JSON.
    log::Logger::instance().configure(log::default_filter(), std::nullopt, stderr);

    HeadlessShell shell;
    platform::Runtime runtime;
    audio::pulse::PulseBackend audio_backend;
    // A run of its own (the soak) may bring a speech-to-text service of its
    // own, on a port nothing else knows.
    transcriber::deepgram::TranscriberOptions transcriber;
    if (const char* url = std::getenv("PENDRO_HARNESS_STT_URL")) transcriber.service_url = url;
    recording::Recorder recorder(audio_backend, transcriber);
    Companions windows;
    LoopbackControlServer control_server;
    OAuthLoopbackListener oauth;
    NoHardwareProbe hardware;
    NoMicMonitor mic_monitor;
    audio::BackendAudioDevices audio_devices(audio_backend);
    App app(shell, runtime, Services{recorder, windows, control_server, oauth, hardware, mic_monitor, audio_devices});
    if (auto error = setup_app(app)) {
        shell.print({{"setup_error", error->message}});
        return 1;
    }

    std::mutex mutex;
    std::condition_variable answered;
    int pending = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto request = nlohmann::json::parse(line, nullptr, false);
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            shell.print({{"err", "expected {\"id\": …, \"cmd\": \"…\", \"args\": {…}}"}, {"line", line}});
            continue;
        }
        const auto id = request.value("id", nlohmann::json());
        {
            std::lock_guard lock(mutex);
            ++pending;
        }
        platform::IncomingCall call{request["cmd"].get<std::string>(), request.value("args", nlohmann::json::object()),
                                    request.value("window", std::string("main")),
                                    [&, id](platform::CommandReply reply) {
                                        shell.print(reply.ok ? nlohmann::json{{"id", id}, {"ok", reply.value}}
                                                             : nlohmann::json{{"id", id}, {"err", reply.value}});
                                        std::lock_guard lock(mutex);
                                        --pending;
                                        answered.notify_all();
                                    }};
        const std::string name = call.command;
        if (!invoke_handler(app, std::move(call))) {
            shell.print({{"id", id}, {"err", "Command " + name + " not found"}});
            std::lock_guard lock(mutex);
            --pending;
        }
    }
    {
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return pending == 0; });
    }
    // Let a recording that was stopped reach the service before leaving.
    recorder.wait_for_finalize(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    runtime.shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace
}  // namespace pendro

int main() { return pendro::run_harness(); }
