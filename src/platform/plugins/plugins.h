/*
 * Ties the plugins' shared state to one router, through which route passes each incoming call.
 * Construction does all the registering, so the object is ready for calls as soon as it exists.
 */
#pragma once
// Every platform command of this build, registered on one router.

#include "platform/deep_link.h"
#include "platform/host.h"
#include "platform/ipc_router.h"
#include "platform/plugins/core_plugins.h"
#include "platform/plugins/files.h"
#include "platform/plugins/notification.h"
#include "platform/plugins/opener.h"
#include "platform/plugins/os_plugin.h"
#include "platform/plugins/updater.h"
#include "platform/plugins/vault.h"
#include "platform/runtime.h"

namespace pendro::platform {

// What differs between platforms (GTK here).
struct PluginBackends {
    // References, not owned: the backends must live as long as the PlatformPlugins built from
    // them.
    FileDialogs& dialogs;
    Notifier& notifier;
    UrlLauncher& launcher;
};

struct PluginSettings {
    AppIdentity identity;
    OsInfo os;
    UpdaterConfig updater;
    std::filesystem::path vault_folder;
    PasswordHash vault_hash;
    // Asked by the updater before a download and again before an install; an empty function counts
    // as not recording.
    std::function<bool()> recording;
};

class PlatformPlugins {
public:
    PlatformPlugins(const AccessTable& table, Shell& shell, Runtime& runtime, DeepLinkState& deep_links,
                    PluginBackends backends, PluginSettings settings);

    // For the shell's platform hook.
    void route(IncomingCall call) const { router_.route(std::move(call)); }

private:
    // Registered handlers hold references to the members below, so the object has to stay at one
    // address.
    IpcRouter router_;
    PickedPaths picked_;
    Updater updater_;
    Vault vault_;
};

}  // namespace pendro::platform
