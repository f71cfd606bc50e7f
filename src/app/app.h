#pragma once
// The application handle that commands, hooks and tasks receive.

#include "app/services.h"
#include "platform/deep_link.h"
#include "platform/host.h"
#include "platform/runtime.h"

#include <mutex>
#include <optional>

namespace pendro {

// The control server's port and token, once the setup hook has stored them.
struct ControlServerState {
    std::mutex mutex;
    std::optional<ControlServerInfo> info;
};

class App {
public:
    App(platform::Shell& shell, platform::Runtime& runtime, Services services)
        : shell_(shell), runtime_(runtime), services_(services) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    platform::Shell& shell() { return shell_; }
    platform::EventSink& events() { return shell_; }
    platform::Runtime& runtime() { return runtime_; }
    Services& services() { return services_; }
    ControlServerState& control_server_state() { return control_server_state_; }
    platform::DeepLinkState& deep_links() { return deep_links_; }

private:
    platform::Shell& shell_;
    platform::Runtime& runtime_;
    Services services_;
    ControlServerState control_server_state_;
    platform::DeepLinkState deep_links_;
};

}  // namespace pendro
