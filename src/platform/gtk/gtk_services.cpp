/*
 * Implements the three desktop services behind the platform commands: file choosers, notifications
 * and opening an address with the system's handler. A file dialog is asynchronous: show() posts to
 * the event loop, open() builds the chooser, and on_response() passes the result to the caller's
 * callback. Notifications and launches run directly on the calling thread and answer none on
 * success or an error text.
 */
#include "platform/gtk/gtk_services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <mutex>

namespace pendro::platform::gtk {

namespace {

// The toplevel the user is working in: the dialog's parent.
GtkWindow* active_toplevel() {
    // The list is ours to free, the windows in it are not. With no active window the answer is
    // null and the dialog opens without a parent.
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

class NativeFileDialogs final : public FileDialogs {
public:
    explicit NativeFileDialogs(Shell& shell) : shell_(shell) {}

    void show(FileDialogRequest request, std::function<void(std::optional<std::filesystem::path>)> done) override {
        // Captures the request and callback but not `this`, as open() is static; show() returns
        // before the dialog exists.
        shell_.post([request = std::move(request), done = std::move(done)]() mutable {
            open(std::move(request), std::move(done));
        });
    }

private:
    // Carries the callback through the signal's plain pointer argument. on_response() takes
    // ownership and deletes it.
    struct Pending {
        std::function<void(std::optional<std::filesystem::path>)> done;
    };

    static void open(FileDialogRequest request, std::function<void(std::optional<std::filesystem::path>)> done) {
        const bool save = request.kind == FileDialogRequest::Kind::save;
        const std::string title = request.title.value_or(save ? "Save file" : "Open file");
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), active_toplevel(), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // When saving, a bare "report.pdf" only fills the name field, while "/tmp/report.pdf" also
        // picks the folder. When opening, the path is taken as the folder to start in.
        if (request.default_path) {
            const std::filesystem::path p(*request.default_path);
            if (save && !p.has_parent_path())
                gtk_file_chooser_set_current_name(chooser, p.c_str());
            else if (save)
                gtk_file_chooser_set_filename(chooser, p.c_str());
            else
                gtk_file_chooser_set_current_folder(chooser, p.c_str());
        }
        for (const auto& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            // Extensions come without a dot: "png" becomes the pattern "*.png".
            for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
        auto* pending = new Pending{std::move(done)};
        // The dialog is no widget that a parent would own; the reference from its creation keeps
        // it until on_response() drops it.
        g_signal_connect(dialog, "response", G_CALLBACK(&NativeFileDialogs::on_response), pending);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        // Stays empty for cancel, for a closed dialog and for a choice without a local file name,
        // so the callback hears about those too.
        std::optional<std::filesystem::path> picked;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                picked = std::filesystem::path(name);
                g_free(name);
            }
        }
        g_object_unref(dialog);
        pending->done(picked);
    }

    Shell& shell_;
};

class LibnotifyNotifier final : public Notifier {
public:
    explicit LibnotifyNotifier(const std::string& app_name) { notify_init(app_name.c_str()); }
    ~LibnotifyNotifier() override { notify_uninit(); }

    std::optional<std::string> notify(const std::string& title, const std::string& body) override {
        // Lets one notification through at a time, whichever threads the callers are on.
        std::lock_guard lock(mutex_);
        NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
        GError* error = nullptr;
        const bool shown = notify_notification_show(n, &error);
        g_object_unref(n);
        if (shown) return std::nullopt;
        // The text is copied out before the error that owns it is freed.
        std::string message = error ? error->message : "the notification could not be shown";
        if (error) g_error_free(error);
        return message;
    }

private:
    std::mutex mutex_;
};

class GioUrlLauncher final : public UrlLauncher {
public:
    std::optional<std::string> launch(const std::string& url) override {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
        std::string message = error ? error->message : "no application handles this address";
        if (error) g_error_free(error);
        return message;
    }
};

}  // namespace

GtkBackends make_gtk_backends(Shell& shell, const std::string& app_name) {
    return {std::make_unique<NativeFileDialogs>(shell), std::make_unique<LibnotifyNotifier>(app_name),
            std::make_unique<GioUrlLauncher>()};
}

}  // namespace pendro::platform::gtk
