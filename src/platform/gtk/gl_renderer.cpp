#include "platform/gtk/gl_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

namespace pendro::platform::gtk {

AccelerationChoice choose_acceleration(const std::optional<std::string>& renderer, const char* forced) {
    const std::string setting = forced ? forced : "";
    if (setting == "never") return {Acceleration::never, "forced by PENDRO_HARDWARE_ACCELERATION"};
    if (setting == "default") return {Acceleration::webkit_default, "forced by PENDRO_HARDWARE_ACCELERATION"};
    if (!renderer) return {Acceleration::never, "no GL on this display"};
    std::string lower = *renderer;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
        if (lower.find(software) != std::string::npos) return {Acceleration::never, "software GL: " + *renderer};
    return {Acceleration::webkit_default, "hardware GL: " + *renderer};
}

std::optional<std::string> display_gl_renderer() {
    // GTK makes GL contexts for realised windows only; this one is never shown.
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(probe);
    std::optional<std::string> renderer;
    GError* error = nullptr;
    GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error);
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = text;
        gdk_gl_context_clear_current();
    }
    if (error) g_error_free(error);
    if (context) g_object_unref(context);
    gtk_widget_destroy(probe);
    return renderer;
}

std::string_view name_of(Acceleration policy) {
    return policy == Acceleration::never ? "never" : "WebKit's default";
}

}  // namespace pendro::platform::gtk
