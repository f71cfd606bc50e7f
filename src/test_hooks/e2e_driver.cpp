/*
 * Runs test scripts inside the pages and reports on standard output. For the main page the work is
 * a chain of WebKit callbacks: start_e2e_script() waits for a paint, on_painted() reads and starts
 * the script, and on_done() prints the result and ends the loop. One heap-allocated Run travels
 * along the chain as user data and is freed at its end. Companion scripts take a single step,
 * finished by on_companion_done(), and do not end the loop.
 */
#include "test_hooks/e2e_driver.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace pendro::test_hooks {

namespace {

struct Run {
    std::function<void(int)> end_loop;
};

void on_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    int code = 0;
    GError* error = nullptr;
    // Gives null when the script threw or could not be run, with the reason in error.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::printf("E2E-ERROR %s\n", error ? error->message : "unknown");
        if (error) g_error_free(error);
        code = 1;
    } else {
        gchar* json = jsc_value_to_json(value, 0);
        // A result with no JSON form is printed as null.
        std::printf("E2E-RESULT %s\n", json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    // Flushed by hand because run.cpp ends the process with std::_Exit, which need not write out
    // buffered output.
    std::fflush(stdout);
    // Moved out first so that Run can be freed before the call that ends the loop.
    const auto end_loop = std::move(run->end_loop);
    delete run;
    end_loop(code);
}

void on_painted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(source);
    // A failed paint wait is ignored and the script runs all the same.
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr))
        g_object_unref(value);
    std::printf("E2E-PAINTED\n");
    std::fflush(stdout);
    std::ifstream in(std::getenv("PENDRO_E2E_SCRIPT"));
    std::stringstream body;
    body << in.rdbuf();
    const std::string script = body.str();
    // Passes the same Run on; on_done() now has to free it.
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, "pendro-e2e://script", nullptr, &on_done, data);
}

void on_companion_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the string allocated in run_companion_script(), so both ways out free it.
    std::unique_ptr<std::string> label(static_cast<std::string*>(data));
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
        g_object_unref(value);
        return;
    }
    std::printf("E2E-COMPANION-ERROR %s %s\n", label->c_str(), error ? error->message : "unknown");
    std::fflush(stdout);
    if (error) g_error_free(error);
}

}  // namespace

void run_companion_script(void* web_view, const std::string& label) {
    const char* path = std::getenv("PENDRO_E2E_COMPANION_SCRIPT");
    if (!path || !*path) return;
    std::ifstream in(path);
    std::stringstream body;
    body << in.rdbuf();
    const std::string script = body.str();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // Each dictionary entry becomes a variable of the script, which can therefore read label
    // directly.
    g_variant_builder_add(&args, "{sv}", "label", g_variant_new_string(label.c_str()));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(web_view), script.c_str(), static_cast<gssize>(script.size()), g_variant_builder_end(&args),
        nullptr, "pendro-e2e://companion", nullptr, &on_companion_done, new std::string(label));
}

void start_e2e_script(void* web_view, std::function<void(int code)> end_loop) {
    if (!std::getenv("PENDRO_E2E_SCRIPT")) return;
    std::printf("E2E-LOADED\n");
    std::fflush(stdout);
    // Two animation frames: the page has painted (benchmarks time this).
    const char* paint = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
    // The length -1 marks the script as null-terminated.
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(web_view), paint, -1, nullptr, nullptr, nullptr,
                                                   nullptr, &on_painted, new Run{std::move(end_loop)});
}

}  // namespace pendro::test_hooks
