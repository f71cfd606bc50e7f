/*
 * Registers the handlers that answer a page's event, window, app, process and deep-link commands,
 * under keys such as "plugin:window|show". Handlers that take arguments read them through
 * PluginArgs, call the object behind the command and wrap the outcome in a CommandReply; an
 * argument outside the allowed values is thrown as a PluginArgError. The handlers keep references
 * to the event sink, window host, shell and link state, so those must live as long as the router
 * may call them. The identity strings are copied instead.
 */
#include "platform/plugins/core_plugins.h"

#include <atomic>

namespace pendro::platform {

namespace {

using json = nlohmann::json;

CommandReply ok(json value = nullptr) { return CommandReply::success(std::move(value)); }

CommandReply done(bool succeeded, std::string_view what) {
    // The host only says that the window is gone or the request failed.
    return succeeded ? ok() : CommandReply::failure(std::string(what) + " failed: the window is not available");
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    // The unsigned type matters: std::isalnum is undefined for the negative values a plain char
    // can hold in non-ASCII text.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

void register_event_plugin(IpcRouter& router, EventSink& events) {
    // The listen handler outlives this function and an atomic cannot be copied into it, so the
    // counter is shared through a pointer. Ids start at 1, and simultaneous calls still get
    // different ones.
    auto next_id = std::make_shared<std::atomic<std::uint64_t>>(1);
    const auto event_name = [](const PluginArgs& args) {
        auto name = args.required<std::string>("event");
        if (!is_valid_event_name(name))
            throw PluginArgError("invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed");
        return name;
    };
    router.add_sync("plugin:event|listen", [=](const IncomingCall& call) {
        // Called only for its check: a bad name throws before an id is used up.
        event_name(PluginArgs(call));
        return ok(next_id->fetch_add(1));
    });
    router.add_sync("plugin:event|unlisten", [=](const IncomingCall& call) {
        const PluginArgs args(call);
        event_name(args);
        // The id has to be present and a number, but nothing is looked up by it, because no table
        // of subscriptions is kept here.
        args.required<std::uint64_t>("eventId");
        return ok();
    });
    router.add_sync("plugin:event|emit", [=, &events](const IncomingCall& call) {
        const PluginArgs args(call);
        const auto name = event_name(args);
        // A missing payload is sent on as JSON null, so emitting without one is not an error.
        events.emit(name, args.optional<json>("payload").value_or(nullptr));
        return ok();
    });
}

void register_window_plugin(IpcRouter& router, WindowHost& w) {
    // Registers a command that needs nothing but the window's label. The handler runs after this
    // function has returned, so it holds the member pointer and the error text by value.
    const auto request = [&router, &w](std::string key, bool (WindowHost::*op)(std::string_view)) {
        // The part after the bar names the command in errors: "plugin:window|hide" gives "hide
        // failed: …". It has to be taken before the key is moved away.
        const std::string what = key.substr(key.find('|') + 1);
        router.add_sync(std::move(key),
                        [&w, op, what](const IncomingCall& call) { return done((w.*op)(call.window), what); });
    };
    request("plugin:window|show", &WindowHost::show);
    request("plugin:window|hide", &WindowHost::hide);
    request("plugin:window|close", &WindowHost::close);
    request("plugin:window|unminimize", &WindowHost::unminimize);
    request("plugin:window|set_focus", &WindowHost::focus);
    request("plugin:window|start_dragging", &WindowHost::start_dragging);

    router.add_sync("plugin:window|set_size", [&w](const IncomingCall& call) {
        const PluginArgs args(call);
        const auto width = args.required<double>("width");
        const auto height = args.required<double>("height");
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. 0 and 100000 are both outside the range.
        if (!(width > 0 && height > 0 && width < 1e5 && height < 1e5))
            throw PluginArgError("set_size needs a positive width and height");
        return done(w.set_size(call.window, width, height), "set_size");
    });
    router.add_sync("plugin:window|set_position", [&w](const IncomingCall& call) {
        const PluginArgs args(call);
        const auto x = args.required<double>("x");
        const auto y = args.required<double>("y");
        // Negative coordinates pass, since a monitor may lie left of or above the origin. NaN is
        // refused in the same way as in set_size.
        if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6)) throw PluginArgError("set_position needs a position on screen");
        return done(w.set_position(call.window, x, y), "set_position");
    });

    // Registers a read-only question. No value from the reader means the window is gone and
    // becomes a failure; a value holding JSON null is still a success, which current_monitor
    // relies on.
    const auto query = [&router](std::string key, auto read) {
        router.add_sync(std::move(key), [read](const IncomingCall& call) {
            const std::optional<json> value = read(call.window);
            return value ? ok(*value) : CommandReply::failure("the window is not available");
        });
    };
    const auto flag = [&w](std::optional<bool> (WindowHost::*q)(std::string_view)) {
        return [&w, q](const std::string& label) -> std::optional<json> {
            // This tests whether there is an answer, not what it is: a window that is not
            // minimized answers false as a success.
            const auto v = (w.*q)(label);
            return v ? std::optional<json>(*v) : std::nullopt;
        };
    };
    query("plugin:window|is_minimized", flag(&WindowHost::is_minimized));
    query("plugin:window|is_visible", flag(&WindowHost::is_visible));
    query("plugin:window|is_focused", flag(&WindowHost::is_focused));
    query("plugin:window|is_maximized", flag(&WindowHost::is_maximized));
    // Position and size are two halves of one rectangle, so a single reader serves both and the
    // flag picks x and y or width and height.
    const auto rect = [&w](std::optional<WindowHost::Rect> (WindowHost::*q)(std::string_view), bool position) {
        return [&w, q, position](const std::string& label) -> std::optional<json> {
            const auto r = (w.*q)(label);
            if (!r) return std::nullopt;
            return position ? json{{"x", r->x}, {"y", r->y}} : json{{"width", r->width}, {"height", r->height}};
        };
    };
    query("plugin:window|inner_position", rect(&WindowHost::inner_rect, true));
    query("plugin:window|inner_size", rect(&WindowHost::inner_rect, false));
    query("plugin:window|outer_position", rect(&WindowHost::outer_rect, true));
    query("plugin:window|outer_size", rect(&WindowHost::outer_rect, false));
    query("plugin:window|scale_factor", [&w](const std::string& label) -> std::optional<json> {
        const auto s = w.scale_factor(label);
        return s ? std::optional<json>(*s) : std::nullopt;
    });
    query("plugin:window|current_monitor", [&w](const std::string& label) -> std::optional<json> {
        // Asked first to tell two cases apart: a missing window is a failure, while an existing
        // window with no known monitor answers null.
        if (!w.exists(label)) return std::nullopt;
        const auto m = w.current_monitor(label);
        if (!m) return json(nullptr);
        return json{{"position", {{"x", m->x}, {"y", m->y}}},
                    {"size", {{"width", m->width}, {"height", m->height}}},
                    {"scaleFactor", m->scale}};
    });
    router.add_sync("plugin:window|get_all_windows", [&w](const IncomingCall&) {
        json labels = json::array();
        // Only these labels are ever reported, in this order, so a window with a new label has to
        // be added here to be listed.
        for (const char* label : {"main", "pill", "meeting-banner", "copilot-popout"})
            if (w.exists(label)) labels.push_back(label);
        return ok(labels);
    });
}

void register_app_plugin(IpcRouter& router, AppIdentity identity) {
    // Each handler keeps its own copy of its string, as the identity parameter is gone once
    // registration ends.
    router.add_sync("plugin:app|version", [v = identity.version](const IncomingCall&) { return ok(v); });
    router.add_sync("plugin:app|name", [n = identity.name](const IncomingCall&) { return ok(n); });
    router.add_sync("plugin:app|identifier", [i = identity.identifier](const IncomingCall&) { return ok(i); });
}

void register_process_plugin(IpcRouter& router, Shell& shell) {
    router.add_sync("plugin:process|exit", [&shell](const IncomingCall& call) {
        // No code means 0, the usual status for a normal exit.
        const auto code = PluginArgs(call).optional<int>("code").value_or(0);
        shell.request_exit(code);
        return ok();
    });
    router.add_sync("plugin:process|restart", [&shell](const IncomingCall&) {
        shell.request_restart();
        return ok();
    });
}

void register_deep_link_plugin(IpcRouter& router, DeepLinkState& links) {
    router.add_sync("plugin:deep-link|get_current", [&links](const IncomingCall&) {
        const auto current = links.current();
        // Having no link is reported as null, so a page can test for it without looking inside the
        // value.
        return current.empty() ? ok(nullptr) : ok(current);
    });
}

}  // namespace pendro::platform
