#pragma once
// Opening an address with the system's handler: only web and mail links,
// handed to the handler as one argument, never through a shell.

#include "platform/ipc_router.h"

#include <optional>
#include <string>
#include <string_view>

namespace pendro::platform {

// Why `url` may not be opened, or nothing when it may.
std::optional<std::string> refusal_to_open(std::string_view url);

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // An error text when the system handler could not be started.
    virtual std::optional<std::string> launch(const std::string& url) = 0;
};

void register_shell_plugin(IpcRouter& router, UrlLauncher& launcher);

}  // namespace pendro::platform
