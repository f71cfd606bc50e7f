/*
 * Answers the two permission commands on the spot and sends notify to the blocking pool, so its
 * reply goes out after the notifier has returned.
 */
#include "platform/plugins/notification.h"

namespace pendro::platform {

void register_notification_plugin(IpcRouter& router, Notifier& notifier, Runtime& runtime) {
    router.add_sync("plugin:notification|is_permission_granted",
                    [](const IncomingCall&) { return CommandReply::success(true); });
    router.add_sync("plugin:notification|request_permission",
                    [](const IncomingCall&) { return CommandReply::success("granted"); });
    router.add("plugin:notification|notify", [&notifier, &runtime](IncomingCall call) {
        const PluginArgs args(call);
        auto title = args.required<std::string>("title");
        auto body = args.optional<std::string>("body").value_or("");
        // Title and body move into the task and resolve is copied, since the task can outlast this
        // handler's call. The notifier is held by reference and must outlive the task.
        runtime.spawn_blocking([&notifier, title = std::move(title), body = std::move(body), resolve = call.resolve] {
            const auto error = notifier.notify(title, body);
            resolve(error ? CommandReply::failure(*error) : CommandReply::success(nullptr));
        });
    });
}

}  // namespace pendro::platform
