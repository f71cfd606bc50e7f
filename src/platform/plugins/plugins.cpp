/*
 * Builds the objects that plugins share and registers each plugin's commands on the single router.
 * The handlers refer back to these members and to the caller's shell, runtime and backends, so all
 * of them must outlive any command still running.
 */
#include "platform/plugins/plugins.h"

namespace pendro::platform {

// The initializers move the updater configuration and the vault hash out of settings; the body may
// use just the parts left intact, such as identity and os.
PlatformPlugins::PlatformPlugins(const AccessTable& table, Shell& shell, Runtime& runtime, DeepLinkState& deep_links,
                                 PluginBackends backends, PluginSettings settings)
    : router_(table),
      updater_(std::move(settings.updater), settings.recording),
      vault_(settings.vault_folder, std::move(settings.vault_hash)) {
    register_event_plugin(router_, shell);
    register_window_plugin(router_, shell);
    register_app_plugin(router_, settings.identity);
    register_process_plugin(router_, shell);
    register_deep_link_plugin(router_, deep_links);
    register_os_plugin(router_, settings.os);
    register_shell_plugin(router_, backends.launcher);
    // Dialog and file plugins are given the same picked_, which links what was chosen to what may
    // be accessed.
    register_dialog_plugin(router_, backends.dialogs, picked_);
    register_fs_plugin(router_, picked_, runtime);
    register_notification_plugin(router_, backends.notifier, runtime);
    register_updater_plugin(router_, updater_, runtime, shell);
    register_vault_plugin(router_, vault_);
    // The web-view plugin's window creation keeps its grant but never runs:
    // windows are made by the program's own commands only.
    router_.add_sync("plugin:webview|create_webview_window", [](const IncomingCall&) {
        return CommandReply::failure("windows are created by the app itself; create_webview_window is refused");
    });
}

}  // namespace pendro::platform
