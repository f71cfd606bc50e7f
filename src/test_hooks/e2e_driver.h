#pragma once
// The end-to-end script driver (test builds only): with PENDRO_E2E_SCRIPT
// set, once the main page has loaded and painted it runs that file's script
// in the page, prints its result and ends the loop (1 when it threw).

#include <functional>
#include <string>

namespace pendro::test_hooks {

// `web_view` is the main window's WebKitWebView; `end_loop` ends the event
// loop at once with a code.
void start_e2e_script(void* web_view, std::function<void(int code)> end_loop);

// With PENDRO_E2E_COMPANION_SCRIPT set, runs that file's script in a companion
// window's page each time it loads, with `label` as an argument; a throw is
// printed, the result is the script's own business.
void run_companion_script(void* web_view, const std::string& label);

}  // namespace pendro::test_hooks
