/*
 * Does the one-time set-up and answers the tray. setup_app() installs the panic hook before
 * anything else, so that panics in the later steps are reported, then starts the control server
 * and the microphone monitor and connects the tray to the two event functions. Those bring the
 * main window forward, or ask the shell to exit, a request that Lifecycle answers through the hook
 * set in run.cpp.
 */
#include "root/setup.h"

#include "app/app.h"
#include "base/logging.h"
#include "base/panic.h"
#include "companion_window/companion.h"

#include <future>

namespace pendro {

namespace {
constexpr std::string_view kTarget = "pendro_lib";
}

void on_tray_menu_event(App& app, const std::string& id) {
    if (id == "tray_show")
        bring_main_forward(app.shell());
    else if (id == "tray_quit")
        app.shell().request_exit(0);
}

void on_tray_icon_event(App& app, const platform::TrayIconEvent& event) {
    using E = platform::TrayIconEvent;
    // Acting on the release alone keeps the press of the same click from counting as well.
    if (event.kind == E::Kind::click && event.button == E::Button::left && event.state == E::State::released)
        bring_main_forward(app.shell());
}

void install_panic_hook(App& app) {
    PanicHook previous = take_panic_hook();
    set_panic_hook([&app, previous = std::move(previous)](const PanicInfo& info) {
        previous(info);
        try {
            app.events().emit("native_panic", {{"message", info.message}, {"location", info.location}});
        } catch (...) {
            // The log line below still records it.
        }
        log::error(kTarget, "native panic at {}: {}", info.location, info.message);
    });
}

std::optional<Error> setup_app(App& app) {
    install_panic_hook(app);

    // Blocks the event loop until the listener is bound; it is quick.
    std::promise<Result<ControlServerInfo>> started;
    auto outcome = started.get_future();
    app.runtime().spawn([&] {
        try {
            started.set_value(app.services().control_server.start(app));
        } catch (...) {
            // The promise must be fulfilled before the rethrow; otherwise outcome.get() would
            // block the event loop for good.
            started.set_value(Error{describe_panic(std::current_exception(), std::source_location::current()).message});
            throw;
        }
    });
    auto info = outcome.get();
    if (!info) {
        // Not fatal: set-up carries on without the server, and state.info is left as it was.
        log::error(kTarget, "control_server · spawn failed: {}", info.error());
    } else {
        auto& state = app.control_server_state();
        std::lock_guard lock(state.mutex);
        state.info = std::move(info.value());
    }

    app.services().mic_monitor.start(app);

    platform::TrayIcon* tray = app.shell().tray_by_id("main-tray");
    // Without a tray icon set-up still succeeds; a menu that cannot be set, however, is returned
    // as an error.
    if (!tray) return std::nullopt;
    if (auto error = tray->set_menu({{"tray_show", "Open Pendro"}, {"", "", true}, {"tray_quit", "Quit Pendro"}}))
        return Error{*error};
    tray->on_menu_event([&app](const std::string& id) { on_tray_menu_event(app, id); });
    tray->on_icon_event([&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); });
    return std::nullopt;
}

}  // namespace pendro
