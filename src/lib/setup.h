#pragma once
#include "lib/result.h"

#include <optional>

namespace pendro {

class App;

// Reports every panic to the pages as `native_panic` and to the log, after
// the previously installed hook has had its say.
void install_panic_hook(App& app);

// One-time initialisation on the event-loop thread once the main window
// exists. An error ends start-up.
std::optional<Error> setup_app(App& app);

}  // namespace pendro
