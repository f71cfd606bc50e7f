#pragma once
// Desktop notifications. This platform asks no permission of its own, so
// permission is granted; sending fails with the notification system's error.

#include "platform/ipc_router.h"
#include "platform/runtime.h"

#include <optional>
#include <string>

namespace pendro::platform {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Blocking; an error text when the notification could not be shown.
    virtual std::optional<std::string> notify(const std::string& title, const std::string& body) = 0;
};

void register_notification_plugin(IpcRouter& router, Notifier& notifier, Runtime& runtime);

}  // namespace pendro::platform
