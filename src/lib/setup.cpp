#include "lib/setup.h"

#include "lib/app.h"
#include "lib/logging.h"
#include "lib/panic.h"

#include <future>

namespace pendro {

namespace {
constexpr std::string_view kTarget = "pendro_lib";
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
            started.set_value(Error{describe_panic(std::current_exception(), std::source_location::current()).message});
            throw;
        }
    });
    auto info = outcome.get();
    if (!info) {
        log::error(kTarget, "control_server · spawn failed: {}", info.error());
    } else {
        auto& state = app.control_server_state();
        std::lock_guard lock(state.mutex);
        state.info = std::move(info.value());
    }

    app.services().mic_monitor.start(app);

    // The tray icon and its menu are attached here once the tray module
    // exists; until then there is no tray icon and setup ends.
    return std::nullopt;
}

}  // namespace pendro
