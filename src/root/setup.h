#pragma once
#include "base/result.h"

#include "platform/host.h"

#include <optional>
#include <string>

namespace pendro {

class App;

void on_tray_menu_event(App& app, const std::string& id);
void on_tray_icon_event(App& app, const platform::TrayIconEvent& event);

// Reports every panic to the pages as `native_panic` and to the log, after
// the previously installed hook has had its say.
void install_panic_hook(App& app);

// One-time initialisation on the event-loop thread once the main window
// exists. An error ends start-up.
std::optional<Error> setup_app(App& app);

}  // namespace pendro
