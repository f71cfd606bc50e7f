#pragma once
// The GTK side of the platform commands: native file dialogs, libnotify and
// the GIO opener. GTK stays out of this header.

#include "platform/host.h"
#include "platform/plugins/plugins.h"

#include <memory>
#include <string>

namespace pendro::platform::gtk {

struct GtkBackends {
    std::unique_ptr<FileDialogs> dialogs;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<UrlLauncher> launcher;
    PluginBackends view() { return {*dialogs, *notifier, *launcher}; }
};

// Dialogs are shown on the event-loop thread through `shell`.
GtkBackends make_gtk_backends(Shell& shell, const std::string& app_name);

}  // namespace pendro::platform::gtk
