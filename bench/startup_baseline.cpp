// The yardstick for the shell's start-up: a bare WebKitGTK window that loads
// the same front-end bundle from a folder, with nothing else around it.
//   startup-baseline <dist-dir>
// Prints "PAINTED" once the page has loaded and painted two frames, then
// stays open for PENDRO_BENCH_HOLD_MS so its memory can be read.
// PENDRO_HARDWARE_ACCELERATION=never paints in software.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Set in main before the page is loaded and read by serve for the requests that follow. Request
// paths begin with a slash, so the folder needs none at its end.
std::string dist;

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    // A path that can't be read as a file falls back to index.html; the request fails with "not
    // found" if that can't be read either.
    if (!g_file_get_contents((dist + path).c_str(), &contents, &length, nullptr) &&
        !g_file_get_contents((dist + "/index.html").c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The type follows the suffix of the path, not the contents: "/app.js" gives text/javascript.
    // "/" was rewritten to "/index.html" above, so it counts as text/html.
    const char* type = g_str_has_suffix(path.c_str(), ".js")     ? "text/javascript"
                       : g_str_has_suffix(path.c_str(), ".css")  ? "text/css"
                       : g_str_has_suffix(path.c_str(), ".html") ? "text/html"
                                                                 : "application/octet-stream";
    // The stream takes over contents and releases it with g_free. The request keeps its own
    // reference to the stream, so the one held here is dropped below.
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
    g_object_unref(stream);
}

void painted(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    std::printf("PAINTED\n");
    // Standard output is buffered in full when it goes to a pipe, so without the flush a waiting
    // reader would see the line only at exit.
    std::fflush(stdout);
    const char* hold = std::getenv("PENDRO_BENCH_HOLD_MS");
    // Waits on the main loop, so the window stays live meanwhile: "5000" holds it for five
    // seconds, and an unset variable quits almost at once. The timer fires a single time.
    g_timeout_add(
        hold ? static_cast<guint>(std::atoi(hold)) : 0,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The body runs as an async function, and painted is called once its promise settles. A frame
    // callback runs before its frame is drawn, so the nested second one is reached after the first
    // frame has had its turn.
    const char* body = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, painted,
                                                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup-baseline <dist-dir>\n");
        return 2;
    }
    dist = argv[1];
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    // The same switch the shell reads, so both policies compare like with like.
    if (const char* policy = std::getenv("PENDRO_HARDWARE_ACCELERATION"); policy && std::string(policy) == "never")
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Connected before the load starts, so the finished event can't be missed.
    g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_widget_show_all(window);
    // Requests, load events and the hold timer are all delivered from this loop, which returns
    // after the timer calls gtk_main_quit.
    gtk_main();
    return 0;
}
