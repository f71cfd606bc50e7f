/*
 * Runs the application's windows: GTK toplevels that each hold one WebKit view, with pages served
 * from memory over a private scheme. run() prepares the web context and the acceleration choice,
 * opens the configured windows, calls the setup hook and enters the GTK loop. Window records have
 * no lock of their own; the public window methods reach them by queueing work for the loop's
 * thread, some waiting for the answer. Page messages go the other way, through on_message() to the
 * hooks, and their replies return through the same queue. WebKit and GTK callbacks carry a pointer
 * to the window record or to Impl.
 */
#include "platform/gtk/gtk_shell.h"

#include "base/build_settings.h"
#include "base/logging.h"
#include "base/panic.h"
#include "platform/gtk/gl_renderer.h"
#include "platform/gtk/tray.h"
#include "platform/page_channel.h"
#include "platform/paths.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

namespace pendro::platform::gtk {

namespace {

constexpr std::string_view kTarget = "pendro_lib::platform";
constexpr guint kRecheckAfterPaintSeconds = 3;

// One reply per call, always on the event-loop thread. A call dropped
// without an answer still settles the page's promise.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    // Whoever flips this from false to true sends the reply; a second answer, or the destructor
    // after an answer, finds it true and stays quiet.
    std::atomic<bool> answered{false};

    // WebKit lends both objects for the length of the signal handler. A command may answer long
    // after that, so each gets a reference here.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
    // Runs when the last holder of the shared pointer lets go. The failure has to be sent before
    // the references it uses are dropped.
    ~PendingReply() {
        if (!answered.exchange(true)) send(CommandReply::failure("the command ended without an answer"));
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
    // The envelope must be valid JSON, as it is parsed into a value of the page's own script
    // context.
    void send(const CommandReply& r) {
        JSCValue* value = jsc_value_new_from_json(js, reply_envelope(r).c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace

// One window and its view. Signal handlers keep the record's address, so it lives behind a
// unique_ptr and doesn't move when the list grows.
struct WebWindow {
    GtkShell::Impl* shell = nullptr;
    std::string label;
    // Null once GTK has destroyed the window; the shell's destructor then leaves it out.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // An owned reference, dropped together with the record: in the work that on_destroy() posts,
    // or in the shell's destructor.
    WebKitUserContentManager* content = nullptr;
    // Used for the main window, so that a reload neither calls its page hook again nor starts
    // another paint wait and recheck.
    bool first_load_done = false;
};

// The shell's state behind the public class. queue_mutex guards the queue and its flag; the window
// records rely on being used from the event-loop thread instead.
struct GtkShell::Impl {
    GtkShell* self = nullptr;
    std::unique_ptr<SniTray> tray;
    bool restart = false;
    ApplicationContext context;
    ShellHooks hooks;
    GtkShell::PageLoaded main_page_loaded;
    GtkShell::CompanionPageLoaded companion_page_loaded;
    WebKitWebContext* web = nullptr;
    Acceleration main_acceleration = Acceleration::webkit_default;
    std::optional<AccelerationMemo> acceleration;
    // What "WebKit's default" means as a value. run() reads it from untouched settings; it is
    // needed when a recheck moves a live view from never back to the default.
    WebKitHardwareAccelerationPolicy webkit_default_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    std::vector<std::unique_ptr<WebWindow>> windows;
    int exit_code = 0;
    // Filled in development builds alone. Elsewhere it stays empty, and the scripts' allow list
    // then names just the page scheme.
    std::string dev_url;

    std::mutex queue_mutex;
    std::vector<std::function<void()>> queue;
    // True while a drain is scheduled and has not yet taken the queue. Ten posts in a row thus add
    // one idle source, not ten.
    bool wake_pending = false;

    explicit Impl(ApplicationContext c) : context(std::move(c)) {
        if constexpr (build::kDevBuild) dev_url = context.config.dev_url;
    }

    // --- event-loop queue ---------------------------------------------------

    void post(std::function<void()> work) {
        std::lock_guard lock(queue_mutex);
        queue.push_back(std::move(work));
        if (!wake_pending) {
            wake_pending = true;
            // The default priority, not the lower idle one, so that posted work runs ahead of
            // GTK's layout and drawing.
            g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain, this, nullptr);
        }
    }

    // Runs one batch on the event-loop thread, in the order it was posted.
    static gboolean drain(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(impl->queue_mutex);
            // Takes the batch and clears the flag under one lock: a post before this point is in
            // the batch, a later one schedules a new drain. The work runs unlocked, because it may
            // post again and the mutex can't be locked twice.
            work.swap(impl->queue);
            impl->wake_pending = false;
        }
        for (auto& w : work) guarded(w);
        return G_SOURCE_REMOVE;
    }

    void broadcast(const std::string& event, const std::string& payload) {
        // The script is built once and evaluated in each window's view; nobody waits for a result.
        const std::string script = event_script(event, payload);
        for (const auto& w : windows)
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
    }

    WebWindow* find(std::string_view label) {
        for (const auto& w : windows)
            if (w->label == label) return w.get();
        return nullptr;
    }

    // Runs `f` on the event-loop thread and waits for its answer. A loop
    // that has stopped answers nothing; the caller then gets `fallback`.
    template <class T, class F>
    T on_loop(F f, T fallback) {
        // On the loop's own thread the work runs at once. Queueing it and waiting would block the
        // very thread that has to run it.
        if (g_main_context_is_owner(g_main_context_default())) return f();
        // Shared with the queued work, because the caller may give up and leave first. It also
        // makes the lambda copyable, which std::function demands and a bare promise is not.
        auto done = std::make_shared<std::promise<T>>();
        auto answer = done->get_future();
        post([done, f]() mutable { done->set_value(f()); });
        // Giving up doesn't withdraw the work: it stays queued and may still run later. So `f`
        // must own what it uses, as the copied labels, specs and scripts of the callers do, and
        // must not refer to the caller's stack.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fallback;
        return answer.get();
    }

    template <class F>
    bool window_request(std::string_view label, F f) {
        // True says that the window was found and `f` was called, not that the request had its
        // effect. False covers an unknown label as well as a loop that didn't answer in time.
        return on_loop(
            [this, label = std::string(label), f]() mutable {
                WebWindow* w = find(label);
                if (!w) return false;
                f(*w);
                return true;
            },
            false);
    }

    template <class T, class F>
    std::optional<T> window_query(std::string_view label, F f) {
        return on_loop(
            [this, label = std::string(label), f]() -> std::optional<T> {
                WebWindow* w = find(label);
                // The queries read the window's GdkWindow, which doesn't exist before the widget
                // is realised; until then the answer is none.
                if (!w || !gtk_widget_get_realized(w->window)) return std::nullopt;
                return f(*w);
            },
            std::optional<T>());
    }

    // The event goes by reference so that the hook can write to it: on_delete() reads
    // prevent_close back afterwards.
    void report(WindowEvent& event) {
        if (hooks.window_event) guarded([&] { hooks.window_event(event); });
    }

    // Ends gtk_main(), after which run() returns the code stored here. It doesn't ask the
    // exit_requested hook.
    void exit_now(int code) {
        exit_code = code;
        gtk_main_quit();
    }

    // Lets the hook decide: for a request with code 0 it can answer 0, another code such as 3, or
    // none to keep the program running. Without a hook the requested code is used.
    void handle_exit_request(int code) {
        std::optional<int> exit_with = code;
        if (hooks.exit_requested) guarded([&] { exit_with = hooks.exit_requested(code); });
        if (exit_with) exit_now(*exit_with);
    }

    // --- the page scheme ----------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        guarded([&] { impl->serve(request); });
    }

    // Answers one page request on the event-loop thread, with either the asset or a not-found
    // error.
    void serve(WebKitURISchemeRequest* request) {
        const char* raw_path = webkit_uri_scheme_request_get_path(request);
        auto asset = answer_asset(context, raw_path ? raw_path : "");
        if (!asset) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", raw_path ? raw_path : "");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const std::string& body = asset->body;
        const std::string& type = asset->content_type;
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        if (asset->policy) soup_message_headers_append(headers, "Content-Security-Policy", asset->policy->c_str());
        const auto size = static_cast<gint64>(body.size());
        // WebKit may read the stream after this function has returned and `asset` is gone, so the
        // bytes are copied and the GBytes frees the copy. For an empty body the copy is a null
        // pointer of size 0, which GBytes accepts.
        GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        // The response takes over the headers, which is why they are not released below with the
        // other objects.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // --- page → native ------------------------------------------------------

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* win = static_cast<WebWindow*>(data);
        // Made before the message is looked at, so a command that is dropped on the way still has
        // an owner whose destructor answers.
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
        guarded([&] { win->shell->handle_message(*win, value, pending); });
        // Tells WebKit that the message is taken and the reply will come, perhaps later.
        return TRUE;
    }

    void handle_message(WebWindow& win, JSCValue* value, const std::shared_ptr<PendingReply>& pending) {
        Resolver resolve = [this, pending](CommandReply reply) {
            // A command may finish on another thread, while the reply belongs on the event loop.
            // The queued work shares `pending`, which keeps the reply alive until then.
            post([pending, reply = std::move(reply)] {
                if (!pending->answered.exchange(true)) pending->send(reply);
            });
        };

        // The address comes from the view, not from the message, so it is the one WebKit has for
        // the page. With the window's label and the development address it goes along to
        // receive_message().
        const char* uri = webkit_web_view_get_uri(win.view);
        gchar* text = jsc_value_to_json(value, 0);
        // A value with no JSON form, such as undefined, is passed on as the JSON text null.
        const std::string message = text ? text : "null";
        g_free(text);
        receive_message(PageCommands{hooks.invoke, hooks.platform}, win.label, uri ? uri : "", dev_url, message,
                        resolve);
    }

    // --- navigation ---------------------------------------------------------

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        // Judges navigations and new-window requests; decisions about a response are left to
        // WebKit.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* win = static_cast<WebWindow*>(data);
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string target = uri ? uri : "";
        switch (judge_navigation(target, win->shell->dev_url, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
            // FALSE leaves the decision to WebKit, which loads the page. The other verdicts settle
            // it here and return TRUE.
            case NavigationVerdict::load: return FALSE;
            case NavigationVerdict::download: webkit_policy_decision_download(decision); return TRUE;
            case NavigationVerdict::open_externally:
                if (win->shell->hooks.open_externally)
                    guarded([&] { win->shell->hooks.open_externally(target); });
                else
                    log::warn(kTarget, "navigation · not opening {}: no system opener", target);
                break;
            case NavigationVerdict::refuse: log::warn(kTarget, "navigation · refused {}", target); break;
        }
        // Reached for external and refused targets alike: the view stays on the page it shows.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Null says that no view was made, so window.open() gets no window here. Where such a target
    // goes is settled in on_decide_policy().
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // No browser asks where to save: a download lands in the download folder,
    // under a free name, instead of failing on a file that is already there.
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
        g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::on_decide_destination), nullptr);
    }

    // Picks the file for one download. TRUE is returned in both cases, as a cancelled download is
    // decided too.
    static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
        const auto path = reserve_download_path(download_dir(), suggested ? suggested : "");
        if (path.empty()) {
            log::warn(kTarget, "download · no free name for {}", suggested ? suggested : "");
            webkit_download_cancel(download);
            return TRUE;
        }
        // WebKit is given a URI here, not a path, so special characters are escaped: a space
        // becomes %20.
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        // The file was reserved empty a moment ago: the download replaces it.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        log::info(kTarget, "download · saving {}", path.filename().string());
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* win = static_cast<WebWindow*>(data);
        // The event also comes for the start, redirect and commit of a load; nothing is done
        // before the end.
        if (event != WEBKIT_LOAD_FINISHED) return;
        Impl* impl = win->shell;
        if (win->label != "main") {
            // Every load: a re-shown banner loads its page again with a new query.
            if (impl->companion_page_loaded) guarded([&] { impl->companion_page_loaded(view, win->label); });
            return;
        }
        if (win->first_load_done) return;
        win->first_load_done = true;
        // Two animation frames: the page has painted, and the loop is free for the probe.
        const char* painted = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
        // The callback comes once the awaited promise has settled, not when the call is made; this
        // returns at once.
        webkit_web_view_call_async_javascript_function(view, painted, -1, nullptr, nullptr, nullptr, nullptr,
                                                       &Impl::on_main_painted, impl);
        // The hook also gets a way to end the program with a code. It goes straight to exit_now(),
        // so the exit_requested hook is not asked.
        if (impl->main_page_loaded)
            guarded([&] { impl->main_page_loaded(view, [impl](int code) { impl->exit_now(code); }); });
    }

    static void on_main_painted(GObject* source, GAsyncResult* result, gpointer data) {
        // The value itself is of no use and is just released. A failed script gives null, and the
        // recheck is scheduled all the same.
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
            g_object_unref(value);
        // Not at once: the probe holds this thread for tens of milliseconds (the
        // GL driver's first load), and right after the first paint the page is
        // still fetching its chunks and making its first calls, which this
        // thread answers. Its answer is for the next start, or a rare switch.
        g_timeout_add_seconds_full(G_PRIORITY_LOW, kRecheckAfterPaintSeconds, &Impl::recheck_acceleration, data,
                                   nullptr);
    }

    static gboolean recheck_acceleration(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        guarded([&] {
            if (!impl->acceleration) return;
            // Holds this thread if the start used a remembered answer, as the probe happens now.
            // None means that the policy stays, be it forced or found unchanged.
            const auto changed = impl->acceleration->recheck();
            if (!changed) return;
            // Kept for a main window that is created later; the one already open is changed
            // through its settings below.
            impl->main_acceleration = changed->policy;
            log::info(kTarget, "main window · hardware acceleration: {} ({}), changed after a new probe",
                      name_of(changed->policy), changed->reason);
            WebWindow* main = impl->find("main");
            if (!main || !main->view) return;
            WebKitSettings* settings = webkit_web_view_get_settings(main->view);
            webkit_settings_set_hardware_acceleration_policy(settings, changed->policy == Acceleration::never
                                                                           ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                           : impl->webkit_default_policy);
        });
        // One run per timer: removing the source keeps the three-second timeout from repeating.
        return G_SOURCE_REMOVE;
    }

    // Asked before a window closes. TRUE stops GTK there and the window stays; with FALSE GTK goes
    // on to destroy it, and on_destroy() follows.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* win = static_cast<WebWindow*>(data);
        WindowEvent event{win->label, WindowEvent::Kind::close_requested};
        win->shell->report(event);
        return event.prevent_close ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* win = static_cast<WebWindow*>(data);
        Impl* impl = win->shell;
        WindowEvent event{win->label, WindowEvent::Kind::destroyed};
        // GTK is already taking the widget apart, so the pointer is cleared and the shell's
        // destructor won't destroy it again.
        win->window = nullptr;
        // The record goes after the handler, on the next turn of the loop.
        impl->post([impl, win] {
            std::erase_if(impl->windows, [win](const auto& w) {
                if (w.get() != win) return false;
                g_object_unref(w->content);
                return true;
            });
        });
        impl->report(event);
    }

    // Comes for gaining and for losing the focus; the event carries the state after the change.
    static void on_active_changed(GObject* object, GParamSpec*, gpointer data) {
        auto* win = static_cast<WebWindow*>(data);
        WindowEvent event{win->label, WindowEvent::Kind::focus_changed};
        event.focused = gtk_window_is_active(GTK_WINDOW(object));
        win->shell->report(event);
    }

    // --- windows ------------------------------------------------------------

    void create_web_context() {
        // Has to run before the first window: create_window() gives this context to the main view,
        // and the page scheme must be registered by the time a page loads.
        const auto& id = context.config.identifier;
        const auto data_dir = (app_data_dir(id) / "webdata").string();
        const auto cache_dir = (app_cache_dir(id) / "webcache").string();
        // The web data holds the backend session: private before WebKit opens it.
        auto failures = make_app_dirs_private(id);
        // WebKit's own two subfolders are handled in addition to the application's. A failure is
        // logged and the start goes on.
        for (const auto& dir : {data_dir, cache_dir})
            if (auto failure = make_private_dir(dir)) failures.push_back(std::move(*failure));
        for (const auto& failure : failures) log::warn(kTarget, "web data · cannot make a folder private: {}", failure);
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
        web = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        const std::string scheme(kPageScheme);
        webkit_web_context_register_uri_scheme(web, scheme.c_str(), &Impl::on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
        // WebKit knows nothing about a scheme of ours. These two calls make it count as secure and
        // let CORS requests reach it.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        g_signal_connect(web, "download-started", G_CALLBACK(&Impl::on_download_started), this);
    }

    // Builds a window in the order WebKit and GTK need: scripts and message handler, then the
    // view, then its signals, the toplevel, and the load last. Runs on the event-loop thread, or
    // in run() before the loop starts.
    WebWindow& create_window(const WindowSpec& spec) {
        auto win = std::make_unique<WebWindow>();
        win->shell = this;
        win->label = spec.label;

        win->content = webkit_user_content_manager_new();
        std::vector<std::string> allow = {fmt::format("{}://*/*", kPageScheme)};
        // The slash goes before the star, so that the star stands for paths and can't extend the
        // host or port.
        if (!dev_url.empty()) allow.push_back(fmt::format("{}*", dev_url.ends_with('/') ? dev_url : dev_url + "/"));
        std::vector<const char*> allow_list;
        // These are pointers into the strings of `allow`, which must not change from here on. The
        // closing null marks the end for WebKit.
        for (const auto& a : allow) allow_list.push_back(a.c_str());
        allow_list.push_back(nullptr);
        // Doubled braces are fmt's way to write one. The JSON dump quotes and escapes the label,
        // so "main" gives {label:"main"}; the page can read the object but neither replace nor
        // change it.
        const std::string label_script =
            fmt::format("Object.defineProperty(window,'__PENDRO_WINDOW__',{{value:Object.freeze({{label:{}}})}});",
                        nlohmann::json(spec.label).dump());
        // The label comes first so that the init scripts can already read it. All are injected at
        // document start, ahead of the page's own scripts, and in the top frame only.
        std::vector<std::string> scripts = {label_script};
        for (auto s : context.assets->init_scripts()) scripts.emplace_back(s);
        for (const auto& source : scripts) {
            WebKitUserScript* script =
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
            webkit_user_content_manager_add_script(win->content, script);
            webkit_user_script_unref(script);
        }
        // Connected before the name is registered on the next line, so no message can arrive
        // without a handler.
        g_signal_connect(win->content, "script-message-with-reply-received::pendro", G_CALLBACK(&Impl::on_message),
                         win.get());
        webkit_user_content_manager_register_script_message_handler_with_reply(win->content, "pendro", nullptr);

        // Companion views are related to the main one: they share its web
        // process instead of starting their own.
        WebWindow* main = find("main");
        // The new window joins the list at the very end, so the main window doesn't find itself
        // here. A window created before the main one also takes the second branch, which means the
        // main window belongs first in the configuration.
        if (main && main->view) {
            // Small windows draw little: software painting saves each one its
            // own accelerated surfaces.
            WebKitSettings* settings = webkit_settings_new();
            webkit_settings_set_enable_developer_extras(settings, build::kDevBuild);
            webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            // No web context is given: the view takes it over from the related one.
            win->view =
                WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main->view, "user-content-manager",
                                             win->content, "settings", settings, nullptr));
            g_object_unref(settings);
        } else {
            WebKitSettings* settings = webkit_settings_new();
            webkit_settings_set_enable_developer_extras(settings, build::kDevBuild);
            webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
            // For the other policy nothing is set, which leaves WebKit's own default in place.
            if (main_acceleration == Acceleration::never)
                webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                                     win->content, "settings", settings, nullptr));
            g_object_unref(settings);
        }
        if (spec.transparent) {
            GdkRGBA clear = {0, 0, 0, 0};
            webkit_web_view_set_background_color(win->view, &clear);
        } else {
            GdkRGBA dark = {10 / 255.0, 10 / 255.0, 11 / 255.0, 1.0};  // the page's ink, so nothing flashes
            webkit_web_view_set_background_color(win->view, &dark);
        }
        // Connected before the load below, so the first navigation is judged and its end is
        // noticed.
        g_signal_connect(win->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), win.get());
        g_signal_connect(win->view, "create", G_CALLBACK(&Impl::on_create), win.get());
        g_signal_connect(win->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), win.get());

        win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(win->window);
        gtk_window_set_title(window, spec.title.c_str());
        gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
        // One given side is enough; the other becomes 0, which sets no minimum: 400 by nothing
        // gives 400 x 0.
        if (spec.min_width || spec.min_height) {
            GdkGeometry hints{};
            hints.min_width = static_cast<int>(spec.min_width.value_or(0));
            hints.min_height = static_cast<int>(spec.min_height.value_or(0));
            gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_resizable(window, spec.resizable);
        // A fixed-size window takes its child's size request, not its default size.
        if (!spec.resizable)
            gtk_widget_set_size_request(GTK_WIDGET(win->view), static_cast<int>(spec.width),
                                        static_cast<int>(spec.height));
        gtk_window_set_decorated(window, spec.decorations);
        gtk_window_set_keep_above(window, spec.always_on_top);
        gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
        gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
        // Neither takes the focus when it appears nor accepts it later, so typing stays in the
        // window the user was in.
        if (!spec.focus) {
            gtk_window_set_accept_focus(window, FALSE);
            gtk_window_set_focus_on_map(window, FALSE);
        }
        if (spec.transparent) {
            // The visual has to be chosen before the window is realised. A screen without an alpha
            // visual gives null and the window keeps the normal one. App-paintable then stops GTK
            // from drawing the theme's background behind the page.
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win->window)))
                gtk_widget_set_visual(win->window, visual);
            gtk_widget_set_app_paintable(win->window, TRUE);
        }
        // A position needs both coordinates. Without them the main window is centred and others
        // are placed by the window manager.
        if (spec.x && spec.y) {
            gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
        } else if (spec.label == "main") {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        }
        gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
        g_signal_connect(win->window, "delete-event", G_CALLBACK(&Impl::on_delete), win.get());
        g_signal_connect(win->window, "destroy", G_CALLBACK(&Impl::on_destroy), win.get());
        g_signal_connect(win->window, "notify::is-active", G_CALLBACK(&Impl::on_active_changed), win.get());

        // Takes both a development build and the variable, whatever its value; otherwise the page
        // comes from the page scheme.
        const bool use_dev_server = build::kDevBuild && std::getenv("PENDRO_DEV_SERVER") != nullptr;
        const std::string url = use_dev_server ? dev_url + spec.url : own_page_url(spec.url);
        webkit_web_view_load_uri(win->view, url.c_str());
        gtk_widget_show_all(win->window);

        windows.push_back(std::move(win));
        // The reference stays valid while the list grows, because the list moves pointers and not
        // records.
        return *windows.back();
    }

    static WindowSpec spec_of(const WindowConfig& config) {
        WindowSpec spec;
        spec.label = config.label;
        spec.url = config.url;
        spec.title = config.title;
        spec.width = config.width;
        spec.height = config.height;
        // Zero or less in the configuration means no minimum. Fields not set here keep the
        // defaults of WindowSpec.
        if (config.min_width > 0) spec.min_width = config.min_width;
        if (config.min_height > 0) spec.min_height = config.min_height;
        return spec;
    }

    void set_default_icon() {
        const auto& icon = context.default_window_icon;
        if (!icon.rgba) return;
        // The pixbuf borrows the pixels and has no function to free them, so the icon data must
        // outlive its use as default icon. A row is four bytes per pixel: 32 pixels make 128
        // bytes.
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                     static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
};

GtkShell::GtkShell(ApplicationContext context, int argc, char** argv)
    : impl_(std::make_unique<Impl>(std::move(context))) {
    impl_->self = this;
    // Everything else here needs GTK initialised, the GL probe in run() included. Without a
    // display gtk_init() ends the program.
    gtk_init(&argc, &argv);
    g_set_application_name(impl_->context.config.product_name.c_str());
}

// Takes down the windows that are still open, then the web context they used.
GtkShell::~GtkShell() {
    auto windows = std::move(impl_->windows);
    for (auto& w : windows) {
        if (w->window) {
            // Without this, destroying the window would call on_destroy(), which reports to the
            // hooks and posts work to a loop that has already ended.
            g_signal_handlers_disconnect_by_data(w->window, w.get());
            gtk_widget_destroy(w->window);
        }
        g_object_unref(w->content);
    }
    // Null when run() was never called.
    if (impl_->web) g_object_unref(impl_->web);
}

void GtkShell::set_hooks(ShellHooks hooks) { impl_->hooks = std::move(hooks); }

void GtkShell::on_main_page_loaded(PageLoaded hook) { impl_->main_page_loaded = std::move(hook); }

void GtkShell::on_companion_page_loaded(CompanionPageLoaded hook) { impl_->companion_page_loaded = std::move(hook); }

// Blocks until the program is to end and returns its exit code. The steps depend on each other:
// the web context and the acceleration choice must be there before the first window is created.
int GtkShell::run() {
    impl_->set_default_icon();
    impl_->create_web_context();
    {
        WebKitSettings* fresh = webkit_settings_new();
        impl_->webkit_default_policy = webkit_settings_get_hardware_acceleration_policy(fresh);
        g_object_unref(fresh);
    }
    GdkDisplay* display = gdk_display_get_default();
    impl_->acceleration.emplace(app_data_dir(impl_->context.config.identifier) / "gl-renderer.json",
                                display ? gdk_display_get_name(display) : "",
                                std::getenv("PENDRO_HARDWARE_ACCELERATION"), &display_gl_renderer);
    // Done before any view exists, since the main view reads the policy while it is created. With
    // nothing remembered for this display, the probe runs here and delays the windows.
    const auto acceleration = impl_->acceleration->at_start();
    impl_->main_acceleration = acceleration.policy;
    log::info(kTarget, "main window · hardware acceleration: {} ({})", name_of(acceleration.policy),
              acceleration.reason);
    // The windows first: the main page's web process starts on another core.
    for (const auto& w : impl_->context.config.windows) impl_->create_window(Impl::spec_of(w));
    // GTK parses its whole theme again for the dark variant. Done on the loop's
    // first turn, after WebKit has sent the new web process its first messages
    // and before GTK's first layout and drawing, so that process starts its
    // work meanwhile and the windows are still dark from their first frame.
    g_idle_add_full(
        GTK_PRIORITY_RESIZE - 5,
        [](gpointer) -> gboolean {
            // GTK_PRIORITY_RESIZE is 110 and a lower number runs earlier, so 105 comes before
            // layout and drawing but after posted work, which has priority 0.
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    if (impl_->context.config.tray)
        impl_->tray = SniTray::create(*impl_->context.config.tray, impl_->context.tray_icon);

    // The windows and the tray exist by now, but the loop isn't turning yet. An error text ends
    // the program with code 101 without entering the loop.
    if (impl_->hooks.setup) {
        if (auto error = impl_->hooks.setup()) {
            report_panic({"Failed to setup app: " + *error, format_location(std::source_location::current())});
            return 101;
        }
    }
    gtk_main();
    return impl_->exit_code;
}

void GtkShell::emit(std::string_view event, const nlohmann::json& payload) {
    // Serialise now, on the caller's thread; the loop only evaluates.
    post([this, event = std::string(event), text = payload.dump(-1, ' ', true)] { impl_->broadcast(event, text); });
}

void GtkShell::post(std::function<void()> work) { impl_->post(std::move(work)); }

// Returns at once; whether the program ends is decided later on the loop, in
// handle_exit_request().
void GtkShell::request_exit(int code) {
    post([this, code] { impl_->handle_exit_request(code); });
}

void GtkShell::request_restart() {
    post([this] {
        // Set before the exit is handled, so that a hook asking restart_requested() already sees
        // it.
        impl_->restart = true;
        impl_->handle_exit_request(0);
    });
}

bool GtkShell::restart_requested() const { return impl_->restart; }

// The shell keeps ownership of the tray it returns. Null means no tray was set up or the id is
// another one.
TrayIcon* GtkShell::tray_by_id(std::string_view id) {
    if (!impl_->tray || !impl_->context.config.tray || impl_->context.config.tray->id != id) return nullptr;
    return impl_->tray.get();
}

bool GtkShell::exists(std::string_view label) {
    return impl_->on_loop([this, l = std::string(label)] { return impl_->find(l) != nullptr; }, false);
}

std::optional<std::string> GtkShell::build_window(const WindowSpec& spec) {
    return impl_->on_loop(
        [this, spec]() -> std::optional<std::string> {
            // The check and the creation happen in one piece of work on the loop, so two threads
            // asking for the same label can't both get a window. None means success.
            if (impl_->find(spec.label)) return fmt::format("a window with the label `{}` already exists", spec.label);
            impl_->create_window(spec);
            return std::nullopt;
        },
        std::optional<std::string>("the event loop is not running"));
}

bool GtkShell::show(std::string_view label) {
    return impl_->window_request(label, [](WebWindow& w) { gtk_window_present(GTK_WINDOW(w.window)); });
}

bool GtkShell::hide(std::string_view label) {
    return impl_->window_request(label, [](WebWindow& w) { gtk_widget_hide(w.window); });
}

// Asks as the user's close button does: it goes through on_delete(), whose hook may keep the
// window open. True therefore doesn't mean that it closed.
bool GtkShell::close(std::string_view label) {
    return impl_->window_request(label, [](WebWindow& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

bool GtkShell::unminimize(std::string_view label) {
    return impl_->window_request(label, [](WebWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

bool GtkShell::focus(std::string_view label) {
    return impl_->window_request(label, [](WebWindow& w) {
        gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
        // Presenting raises the window; the view needs the keyboard focus as well, or typing
        // wouldn't reach the page.
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
}

bool GtkShell::set_always_on_top(std::string_view label, bool on_top) {
    return impl_->window_request(label,
                                 [on_top](WebWindow& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top); });
}

bool GtkShell::set_size(std::string_view label, double width, double height) {
    return impl_->window_request(label, [=](WebWindow& w) {
        // A fixed-size window follows its child's size request, as at creation, so the resize
        // below alone wouldn't change it.
        if (!gtk_window_get_resizable(GTK_WINDOW(w.window)))
            gtk_widget_set_size_request(GTK_WIDGET(w.view), static_cast<int>(width), static_cast<int>(height));
        gtk_window_resize(GTK_WINDOW(w.window), static_cast<int>(width), static_cast<int>(height));
    });
}

// Takes GTK's logical units, whereas the rectangles below are multiplied by the scale factor: at
// scale 2, an x of 100 here matches 200 there.
bool GtkShell::set_position(std::string_view label, double x, double y) {
    return impl_->window_request(
        label, [=](WebWindow& w) { gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(x), static_cast<int>(y)); });
}

// The script is copied, as it may run after the caller has returned. Its result is not collected,
// and an error in it doesn't show in the answer.
bool GtkShell::eval(std::string_view label, std::string_view script) {
    return impl_->window_request(label, [s = std::string(script)](WebWindow& w) {
        webkit_web_view_evaluate_javascript(w.view, s.c_str(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    });
}

bool GtkShell::start_dragging(std::string_view label) {
    return impl_->window_request(label, [](WebWindow& w) {
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
        GdkDevice* pointer = gdk_seat_get_pointer(seat);
        int x = 0, y = 0;
        // The request comes without a mouse event, so the pointer's present place on the screen
        // stands in for it. The 1 passed below is the primary button.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, GDK_CURRENT_TIME);
    });
}

std::optional<bool> GtkShell::is_minimized(std::string_view label) {
    return impl_->window_query<bool>(label, [](WebWindow& w) {
        return (gdk_window_get_state(gtk_widget_get_window(w.window)) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

std::optional<bool> GtkShell::is_visible(std::string_view label) {
    // Doesn't use window_query(), which answers none for a window not yet realised; such a window
    // is known to be invisible and gets false.
    return impl_->on_loop(
        [this, l = std::string(label)]() -> std::optional<bool> {
            WebWindow* w = impl_->find(l);
            if (!w) return std::nullopt;
            return gtk_widget_get_visible(w->window) != 0;
        },
        std::optional<bool>());
}

std::optional<bool> GtkShell::is_focused(std::string_view label) {
    return impl_->window_query<bool>(label,
                                     [](WebWindow& w) { return gtk_window_is_active(GTK_WINDOW(w.window)) != 0; });
}

std::optional<bool> GtkShell::is_maximized(std::string_view label) {
    return impl_->window_query<bool>(label,
                                     [](WebWindow& w) { return gtk_window_is_maximized(GTK_WINDOW(w.window)) != 0; });
}

std::optional<WindowHost::Rect> GtkShell::inner_rect(std::string_view label) {
    // The area inside the window manager's frame, in device pixels: an origin of 100,50 and a size
    // of 800x600 at scale 2 give 200,100 and 1600x1200.
    return impl_->window_query<Rect>(label, [](WebWindow& w) {
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        const double scale = gdk_window_get_scale_factor(gdk);
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        return Rect{x * scale, y * scale, gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale};
    });
}

std::optional<WindowHost::Rect> GtkShell::outer_rect(std::string_view label) {
    return impl_->window_query<Rect>(label, [](WebWindow& w) {
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        const double scale = gdk_window_get_scale_factor(gdk);
        GdkRectangle frame{};
        // Includes the title bar and borders that the window manager adds, and is scaled like the
        // inner rectangle.
        gdk_window_get_frame_extents(gdk, &frame);
        return Rect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
    });
}

std::optional<double> GtkShell::scale_factor(std::string_view label) {
    return impl_->window_query<double>(label, [](WebWindow& w) {
        return static_cast<double>(gdk_window_get_scale_factor(gtk_widget_get_window(w.window)));
    });
}

std::optional<Monitor> GtkShell::current_monitor(std::string_view label) {
    // Written out instead of using window_query(), as a realised window can still be without a
    // monitor and the work must then answer none itself.
    return impl_->on_loop(
        [this, l = std::string(label)]() -> std::optional<Monitor> {
            WebWindow* w = impl_->find(l);
            if (!w || !gtk_widget_get_realized(w->window)) return std::nullopt;
            GdkMonitor* monitor =
                gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(w->window));
            if (!monitor) return std::nullopt;
            GdkRectangle g{};
            gdk_monitor_get_geometry(monitor, &g);
            // The monitor's own scale, applied to position and size alike: 1920x1080 at scale 2 is
            // reported as 3840x2160.
            const int scale = gdk_monitor_get_scale_factor(monitor);
            return Monitor{g.x * scale, g.y * scale, static_cast<std::uint32_t>(g.width * scale),
                           static_cast<std::uint32_t>(g.height * scale), static_cast<double>(scale)};
        },
        std::optional<Monitor>());
}

}  // namespace pendro::platform::gtk
