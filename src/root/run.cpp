/*
 * Brings the program up, runs the event loop and ends the process. start() first tries to hand its
 * command line to an instance already running, then prepares the folders, log, context, services,
 * App, Lifecycle and plugins, and connects them through the shell's hooks. Order matters: settings
 * are read out of the context before the shell takes it over, and the hooks refer to locals of
 * start(), which must exist before shell.run(). Afterwards the process either replaces itself for
 * a restart or leaves with the loop's code; run() turns an escaping exception into 101.
 */
#include "root/run.h"

#include "control_server/control_server.h"
#include "audio/devices.h"
#include "audio/pulse/pulse_backend.h"
#include "hw_probe/hw_probe.h"
#include "app/app.h"
#include "root/deep_links.h"
#include "root/dispatcher.h"
#include "root/lifecycle.h"
#include "base/logging.h"
#include "root/manifest.h"
#include "base/panic.h"
#include "base/recording_state.h"
#include "root/setup.h"
#include "base/thread.h"
#if PENDRO_HAS_TEST_HOOKS
#include "test_hooks/e2e_driver.h"
#include "test_hooks/hold_loop_at_stop.h"
#include "test_hooks/test_recording.h"
#endif
#include "root/vault_hash.h"
#include "mic_monitor/mic_monitor.h"
#include "mic_monitor/pulse_poller.h"
#include "companion_window/companion.h"
#include "recording/recorder.h"
#include "oauth_loopback/oauth_loopback.h"
#include "platform/gtk/gtk_services.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/paths.h"
#include "platform/plugins/opener.h"
#include "platform/runtime.h"
#include "platform/single_instance.h"

#include <sodium.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace pendro::generated {
const platform::AssetTable& asset_table_app();
}

namespace pendro {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Builds the context on its own thread with a big stack, as the generated
// constructor may need; a failure there ends the process with code 101.
platform::ApplicationContext build_context() {
    platform::AssetRecord record(generated::asset_table_app());
    // Each companion route is answered with the one companion page. The routes are added before
    // the record is moved into the thread below.
    for (const auto route : kCompanionRoutes) record.serve_route_from(std::string(route), std::string(kCompanionPage));
    std::optional<platform::ApplicationContext> context;
    int error = 0;
    std::exception_ptr failure;
    // The body writes to locals of this function by reference, so context and failure may be read
    // only once the thread has finished.
    const bool started = run_on_thread_with_stack(
        kContextStack, [&] { context.emplace(generate_context_on_thread(std::move(record))); }, error, failure);
    if (!started) panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    // Two failures are told apart: a thread that could not start panics above with the system's
    // error, while one that started but threw, or left no context, ends here.
    if (failure || !context) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        std::exit(101);
    }
    return std::move(*context);
}

// Has to match the "deep-link" schemes in manifest.cpp; this list picks links out of command
// lines, both our own and those handed over.
const std::vector<std::string> kDeepLinkSchemes = {"pendro"};

int start(int argc, char** argv) {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) panic("libsodium failed to initialise");

    // First of all: a second launch hands its command line over and ends.
    platform::Handoff self{std::vector<std::string>(argv, argv + argc), std::filesystem::current_path().string()};
    // Null until the App is ready and again before a restart. The hand-off callback checks it,
    // because a second launch can arrive while there is no App to receive it.
    std::atomic<App*> running{nullptr};
    bool handed_over = false;
    std::string no_handoff;
    // The identifier is written out because the context does not exist yet; it must equal the one
    // in manifest.cpp, from which the vault folder is derived. An empty path leaves instance null
    // and the program runs without a hand-off.
    const auto socket_path = platform::SingleInstance::default_socket_path("app.pendro.desktop", no_handoff);
    std::unique_ptr<platform::SingleInstance> instance;
    if (!socket_path.empty())
        instance = platform::SingleInstance::acquire(
            socket_path, self,
            [&running](platform::Handoff handoff) {
                if (App* app = running.load())
                    app->shell().post(
                        [app, handoff = std::move(handoff)] { on_second_instance(*app, handoff, kDeepLinkSchemes); });
            },
            handed_over);
    if (handed_over) return 0;

    // Before the log, the web view or anything else writes there: the
    // session's tokens and the log are the user's alone.
    const auto open_dirs = platform::make_app_dirs_private("app.pendro.desktop");
    log::Logger::instance().configure(log::default_filter(),
                                      platform::app_log_dir("app.pendro.desktop") / "Pendro.log");
    // These failures happened before the logger was configured, so they were collected and are
    // written only now.
    for (const auto& failure : open_dirs)
        log::warn("pendro_lib", "start-up · cannot make a folder private: {}", failure);
    if (!no_handoff.empty()) log::warn("pendro_lib", "single_instance · running without the hand-off: {}", no_handoff);

    // Resolved now: after an update has replaced the file, /proc/self/exe
    // names the old, deleted one, and a restart must start the new one.
    std::error_code exe_error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", exe_error);
    const auto& access_table = platform::built_in_access_table();

    auto context = build_context();
    // Copies what the plugins need out of context.config; this must come before the shell is
    // built, as the context is moved into it.
    platform::PluginSettings plugin_settings{
        .identity = {context.config.product_name, context.config.version, context.config.identifier},
        .os = platform::current_os(),
        .updater = {.endpoint = context.config.plugins["updater"]["endpoints"][0].get<std::string>(),
                    .public_key = context.config.plugins["updater"]["pubkey"].get<std::string>(),
                    .current_version = context.config.version,
                    .executable = executable},
        .vault_folder = platform::app_data_dir(context.config.identifier) / "vault",
        .vault_hash = [](std::string_view password) { return hash_vault_password(password); },
        .recording = [] { return RECORDING.load(); },
    };
    platform::Runtime runtime;

    audio::pulse::PulseBackend audio_backend;
    recording::Recorder recorder(audio_backend);
    RecordingService* recording = &recorder;
#if PENDRO_HAS_TEST_HOOKS
    test_hooks::TestRecording test_recording;
    if (std::getenv("PENDRO_FAKE_RECORDING")) recording = &test_recording;
    std::optional<test_hooks::HoldLoopAtStop> held_at_stop;
    // Wraps whichever service was chosen above, so with both variables set the hold applies to the
    // fake recording.
    if (auto hold = test_hooks::HoldLoopAtStop::requested()) recording = &held_at_stop.emplace(*recording, *hold);
#endif
    Companions windows;
    LoopbackControlServer control_server;
    OAuthLoopbackListener oauth;
    hw_probe::Prober hardware;
    audio::BackendAudioDevices audio_devices(audio_backend);
    mic_monitor::PollingMicMonitor mic_monitor(std::string(mic_monitor::kPulsePollerName),
                                               [] { return std::make_unique<mic_monitor::PulseMicPoller>(); });

    platform::gtk::GtkShell shell(std::move(context), argc, argv);
    App app(shell, runtime, Services{*recording, windows, control_server, oauth, hardware, mic_monitor, audio_devices});
    Lifecycle lifecycle(app);
    // A link on this launch's own command line is stored for later; links from second launches
    // come in through on_second_instance().
    if (auto link = deep_link_in(self.args, kDeepLinkSchemes)) app.deep_links().replace({*link});
    // Published after our own link is stored. From here a hand-off is posted to the event loop and
    // handled there, not in the callback.
    running = &app;
    // Reads plugin_settings before the next statement moves it away.
    auto backends = platform::gtk::make_gtk_backends(shell, plugin_settings.identity.name);
    const platform::PlatformPlugins plugins(access_table, shell, runtime, app.deep_links(), backends.view(),
                                            std::move(plugin_settings));
    shell.set_hooks({
        .invoke = [&app](platform::IncomingCall call) { return invoke_handler(app, std::move(call)); },
        .platform = [&plugins](platform::IncomingCall call) { plugins.route(std::move(call)); },
        .setup = [&app]() -> std::optional<std::string> {
            if (auto error = setup_app(app)) return error->message;
            return std::nullopt;
        },
        .window_event = [&lifecycle](platform::WindowEvent& event) { lifecycle.on_window_event(event); },
        .open_externally =
            [&backends](const std::string& url) {
                // Only a URL that is not refused reaches the launcher, and each of the three
                // outcomes leaves a log line.
                if (auto refusal = platform::refusal_to_open(url)) {
                    log::warn("pendro_lib::platform", "navigation · not opening {}: {}", url, *refusal);
                } else if (auto error = backends.launcher->launch(url)) {
                    log::warn("pendro_lib::platform", "navigation · could not open {}: {}", url, *error);
                } else {
                    log::info("pendro_lib::platform", "navigation · opened {} with the system's handler", url);
                }
            },
        .exit_requested = [&lifecycle](int code) { return lifecycle.on_exit_requested(code); },
    });
#if PENDRO_HAS_TEST_HOOKS
    shell.on_main_page_loaded(&test_hooks::start_e2e_script);
    shell.on_companion_page_loaded(&test_hooks::run_companion_script);
#endif
    const int code = shell.run();
    if (shell.restart_requested()) {
        // A successful execv() runs no destructors, so the App is withdrawn and the
        // single-instance hold released by hand first. That lets the new program take the hold
        // instead of finding it still in use.
        running = nullptr;
        if (instance) instance->release();
        // Returns only on failure, and then the log line follows and the process ends below. The
        // path read at start-up is used unless reading it failed.
        execv(exe_error ? "/proc/self/exe" : executable.c_str(), argv);
        log::error("pendro_lib", "restart failed: {}", std::strerror(errno));
    }
    // Ends the process without destroying the locals above, so ~Lifecycle does not wait here for
    // the exit threads.
    std::_Exit(code);
}

}  // namespace

int run(int argc, char** argv) {
    try {
        return start(argc, argv);
    } catch (...) {
        // Exceptions that unwind out of start() on this thread end up here, and the process then
        // exits with 101.
        report_panic(describe_panic(std::current_exception(), std::source_location::current()));
        return 101;
    }
}

}  // namespace pendro
