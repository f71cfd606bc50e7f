#pragma once
// The shell's own facilities for pages: events, the calling window, the
// application's identity and process control.

#include "platform/deep_link.h"
#include "platform/host.h"
#include "platform/ipc_router.h"

#include <string>

namespace pendro::platform {

struct AppIdentity {
    std::string name;
    std::string version;
    std::string identifier;
};

// Event names the shell carries: letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// listen/unlisten answer for the binding's subscription (delivery is the
// bridge's: every window receives every event); emit goes to every window.
void register_event_plugin(IpcRouter& router, EventSink& events);

// Every request acts on the calling window; a page cannot reach another.
void register_window_plugin(IpcRouter& router, WindowHost& windows);

void register_app_plugin(IpcRouter& router, AppIdentity identity);

// exit goes through the exit sequence; restart also starts the program again.
void register_process_plugin(IpcRouter& router, Shell& shell);

// The links given at start, or the latest hand-off's.
void register_deep_link_plugin(IpcRouter& router, DeepLinkState& links);

}  // namespace pendro::platform
