/*
 * Decides how much hardware acceleration the main web view gets, from the name the display's GL
 * gives its renderer. The choice itself is a plain function of that name and the forced setting; a
 * probe or a small JSON file supplies the name. AccelerationMemo joins them: at_start() takes the
 * setting, then the file, then the probe, and a later recheck() refreshes the file and compares
 * policies. An empty renderer is an answer of its own, "no GL", and differs from having no answer
 * yet.
 */
#include "platform/gtk/gl_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace pendro::platform::gtk {

AccelerationChoice choose_acceleration(const std::optional<std::string>& renderer, const char* forced) {
    // Any value but "never" and "default", an empty one included, falls through to the renderer's
    // name.
    const std::string setting = forced ? forced : "";
    if (setting == "never") return {Acceleration::never, "forced by PENDRO_HARDWARE_ACCELERATION"};
    if (setting == "default") return {Acceleration::webkit_default, "forced by PENDRO_HARDWARE_ACCELERATION"};
    if (!renderer) return {Acceleration::never, "no GL on this display"};
    // Lowered first, so a name such as "LLVMpipe (LLVM 15, 256 bits)" still matches "llvmpipe" and
    // gives never.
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
    // Realised only when the context was created, so `error` is filled once at most.
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        // The text belongs to GL, so it is copied while the context is still current.
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = text;
        gdk_gl_context_clear_current();
    }
    if (error) g_error_free(error);
    if (context) g_object_unref(context);
    gtk_widget_destroy(probe);
    return renderer;
}

std::string_view name_of(Acceleration policy) { return policy == Acceleration::never ? "never" : "WebKit's default"; }

std::optional<std::optional<std::string>> read_remembered_renderer(const std::filesystem::path& file,
                                                                   std::string_view display) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    // Parsing without exceptions: a damaged file gives a discarded value, which is no object and
    // so counts as nothing remembered.
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto at = json.find("display");
    if (at == json.end() || !at->is_string() || at->get<std::string>() != display) return std::nullopt;
    const auto renderer = json.find("renderer");
    if (renderer == json.end()) return std::nullopt;
    // The typed empty optional fills the outer one: "known to have no GL". A plain nullopt here
    // would mean "unknown" and cause a probe.
    if (renderer->is_null()) return std::optional<std::string>{};
    if (!renderer->is_string()) return std::nullopt;
    return std::optional<std::string>{renderer->get<std::string>()};
}

void remember_renderer(const std::filesystem::path& file, std::string_view display,
                       const std::optional<std::string>& renderer) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const nlohmann::json json = {{"display", display}, {"renderer", renderer ? nlohmann::json(*renderer) : nullptr}};
    auto temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) return;
        out << json.dump() << '\n';
        if (!out.flush()) return;
    }
    // The inner block has closed the stream by now, so the whole text is written before the name
    // changes.
    std::filesystem::rename(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
}

AccelerationMemo::AccelerationMemo(std::filesystem::path file, std::string display, const char* forced, Probe probe)
    : file_(std::move(file)),
      display_(std::move(display)),
      forced_(forced ? forced : ""),
      is_forced_(forced_ == "never" || forced_ == "default"),
      probe_(std::move(probe)) {}

AccelerationChoice AccelerationMemo::at_start() {
    if (start_) return *start_;
    const char* forced = forced_.empty() ? nullptr : forced_.c_str();
    if (is_forced_) {
        start_ = choose_acceleration(std::nullopt, forced);
        return *start_;
    }
    remembered_ = read_remembered_renderer(file_, display_);
    if (remembered_) {
        start_ = choose_acceleration(*remembered_, forced);
        start_->reason += ", remembered";
    } else {
        probed_ = probe_();
        probed_at_start_ = true;
        start_ = choose_acceleration(probed_, forced);
    }
    return *start_;
}

std::optional<AccelerationChoice> AccelerationMemo::recheck() {
    if (!start_) at_start();
    if (is_forced_) return std::nullopt;
    if (!probed_at_start_) probed_ = probe_();
    // Compares the optionals whole: two "no GL" answers are equal and leave the file alone. After
    // a start that probed, nothing was remembered, so the answer is written here.
    if (!remembered_ || *remembered_ != probed_) remember_renderer(file_, display_, probed_);
    remembered_ = probed_;
    auto now = choose_acceleration(probed_, forced_.empty() ? nullptr : forced_.c_str());
    // Compares policies, not names: a change from llvmpipe to softpipe updates the file but
    // answers none, as both mean never.
    if (now.policy == start_->policy) return std::nullopt;
    start_ = now;
    return now;
}

}  // namespace pendro::platform::gtk
