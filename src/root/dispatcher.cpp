/*
 * Maps a command name from the page to a function, runs it on the thread its table row asks for,
 * and turns its outcome into one reply. A call enters through invoke_handler, which looks the name
 * up in kCommands and either runs run_command at once or hands it to the runtime. run_command
 * wraps the payload in an ArgReader, calls the body and resolves the call, turning exceptions into
 * failure replies. The bodies hold almost no logic: they read arguments, call a service reached
 * through App and convert its result with answer.
 */
#include "root/dispatcher.h"

#include "audio/level.h"
#include "app/app.h"
#include "base/args.h"
#include "base/fault.h"
#include "base/logging.h"
#include "base/panic.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace pendro {

namespace {

using platform::CommandReply;
using platform::IncomingCall;
using json = nlohmann::json;

constexpr std::string_view kVersion = "0.3.36";

// Two overloads cover the services' return types. This one sends either the error or the value
// converted to JSON, so T needs a JSON conversion.
template <class T>
CommandReply answer(Result<T> result) {
    if (!result) return CommandReply::failure(result.error());
    return CommandReply::success(json(result.value()));
}

// A Status is set when something went wrong, so the test runs the opposite way to the Result
// overload: a set status is a failure, an empty one succeeds with null.
CommandReply answer(const Status& status) {
    return status ? CommandReply::failure(status->message) : CommandReply::success(nullptr);
}

// inline_: on the calling (event-loop) thread; task: on the runtime's
// workers; blocking: a task whose body may block, on the blocking pool so it
// holds no worker.
enum class Runs { inline_, task, blocking };

// The body is a plain function pointer, which lets the table be constexpr. Whatever a body needs
// must come from App or the arguments.
struct Command {
    std::string_view name;
    Runs runs;
    CommandReply (*body)(App&, const ArgReader&);
};

// --- bodies -----------------------------------------------------------------

CommandReply ping(App&, const ArgReader& args) {
    return CommandReply::success("pong: " + args.required_text("message"));
}

CommandReply ping_native(App&, const ArgReader&) {
    maybe_inject_fault("ping_native");
    return CommandReply::success("pong");
}

CommandReply app_version(App&, const ArgReader&) { return CommandReply::success(kVersion); }

CommandReply start_recording(App& app, const ArgReader& args) {
    // The arguments are all read before the service is called, so a missing meetingId ends the
    // command as an argument error with no recording started.
    StartRecordingArgs a;
    a.meeting_id = args.required_text("meetingId");
    a.deepgram_token = args.optional_text("deepgramToken");
    a.keywords = args.optional_text_list("keywords");
    a.privacy_mode = args.optional_bool("privacyMode");
    a.aec_enabled = args.optional_bool("aecEnabled");
    return answer(app.services().recording.start_recording(app, std::move(a)));
}

CommandReply stop_recording(App& app, const ArgReader&) {
    // The reply does not mean the transcript is complete; that is announced later by the
    // `transcript_ended` event.
    return answer(app.services().recording.stop_recording_sync(app));
}

CommandReply probe_mic(App& app, const ArgReader&) {
    // Runs on the blocking pool; a failing worker is this command's error.
    try {
        return answer(app.services().audio_devices.probe_mic());
    } catch (...) {
        // Caught here and not left to run_command so that the reply carries the "mic probe failed:
        // " prefix. The panic is still reported, and only once, because nothing is rethrown.
        const auto info = describe_panic(std::current_exception(), std::source_location::current());
        report_panic(info);
        return CommandReply::failure("mic probe failed: " + info.message);
    }
}

CommandReply get_audio_level(App&, const ArgReader&) {
    // Relaxed order is enough for a lone meter reading: no other data is read on the strength of
    // it.
    return CommandReply::success(audio::AUDIO_LEVEL.load(std::memory_order_relaxed));
}

CommandReply list_audio_devices(App& app, const ArgReader&) {
    return answer(app.services().audio_devices.list_audio_devices());
}

CommandReply current_session_meeting_id(App& app, const ArgReader&) {
    auto id = app.services().recording.current_session_meeting_id();
    // No session is a normal answer, sent as null and not as a failure.
    return CommandReply::success(id ? json(*id) : json(nullptr));
}

CommandReply run_hardware_probe(App& app, const ArgReader&) {
    return answer(app.services().hardware.run_hardware_probe());
}

CommandReply show_recording_pill(App& app, const ArgReader&) {
    return answer(app.services().windows.show_recording_pill(app));
}

CommandReply hide_recording_pill(App& app, const ArgReader&) {
    app.services().windows.hide_recording_pill(app);
    return CommandReply::success(nullptr);
}

CommandReply show_copilot_popout(App& app, const ArgReader& args) {
    const auto meeting_id = args.required_text("meetingId");
    return answer(app.services().windows.show_copilot_popout(app, meeting_id));
}

CommandReply hide_copilot_popout(App& app, const ArgReader&) {
    app.services().windows.hide_copilot_popout(app);
    return CommandReply::success(nullptr);
}

CommandReply focus_main_and_open_meeting(App& app, const ArgReader& args) {
    const auto meeting_id = args.required_text("meetingId");
    return answer(app.services().windows.focus_main_and_open_meeting(app, meeting_id));
}

CommandReply show_meeting_banner(App& app, const ArgReader& args) {
    MeetingBannerArgs a;
    a.meeting_id = args.required_text("meetingId");
    a.title = args.required_text("title");
    a.minutes_until = args.required_i32("minutesUntil");
    a.meeting_url = args.optional_text("meetingUrl");
    a.variant = args.optional_text("variant");
    a.source = args.optional_text("source");
    return answer(app.services().windows.show_meeting_banner(app, a));
}

CommandReply hide_meeting_banner(App& app, const ArgReader&) {
    app.services().windows.hide_meeting_banner(app);
    return CommandReply::success(nullptr);
}

CommandReply request_meeting_action(App& app, const ArgReader& args) {
    const auto action = args.required_text("action");
    const auto title = args.required_text("title");
    const auto meeting_url = args.optional_text("meetingUrl");
    return answer(app.services().windows.request_meeting_action(app, action, title, meeting_url));
}

CommandReply get_control_server_info(App& app, const ArgReader&) {
    auto& state = app.control_server_state();
    // Held until the info has been converted to JSON, so the reply can't mix old and new fields if
    // another thread sets it under the same mutex.
    std::lock_guard lock(state.mutex);
    if (!state.info) return CommandReply::failure("control server not yet initialized");
    return CommandReply::success(json(*state.info));
}

CommandReply start_oauth_flow(App& app, const ArgReader& args) {
    const auto provider = args.required_text("provider");
    return answer(app.services().oauth.start_oauth_flow(app, provider));
}

CommandReply quit_finish_done(App& app, const ArgReader& args) {
    // A late or stray report finds nothing waiting and changes nothing.
    (void)app.quit_finish().report_done(args.required_text("meetingId"));
    return CommandReply::success(nullptr);
}

// The array size must match the rows. One row too many fails to compile, but one too few leaves a
// zero-filled entry with an empty name and a null body, which the lookup would still search. A
// body that waits belongs under task or blocking, since an inline one holds up the event loop.
constexpr std::array<Command, 21> kCommands = {{
    {"ping", Runs::inline_, ping},
    {"ping_native", Runs::task, ping_native},
    {"app_version", Runs::inline_, app_version},
    {"start_recording", Runs::inline_, start_recording},
    {"stop_recording", Runs::task, stop_recording},
    {"probe_mic", Runs::blocking, probe_mic},
    {"get_audio_level", Runs::inline_, get_audio_level},
    {"list_audio_devices", Runs::inline_, list_audio_devices},
    {"current_session_meeting_id", Runs::inline_, current_session_meeting_id},
    {"run_hardware_probe", Runs::inline_, run_hardware_probe},
    {"show_recording_pill", Runs::inline_, show_recording_pill},
    {"hide_recording_pill", Runs::inline_, hide_recording_pill},
    {"show_copilot_popout", Runs::inline_, show_copilot_popout},
    {"hide_copilot_popout", Runs::inline_, hide_copilot_popout},
    {"focus_main_and_open_meeting", Runs::inline_, focus_main_and_open_meeting},
    {"show_meeting_banner", Runs::inline_, show_meeting_banner},
    {"hide_meeting_banner", Runs::inline_, hide_meeting_banner},
    {"request_meeting_action", Runs::inline_, request_meeting_action},
    {"get_control_server_info", Runs::inline_, get_control_server_info},
    {"start_oauth_flow", Runs::task, start_oauth_flow},
    {"quit_finish_done", Runs::inline_, quit_finish_done},
}};

// Built from the table at compile time, so the two can't drift apart. Its static storage keeps the
// span from command_names valid for the whole run.
constexpr auto kNames = [] {
    std::array<std::string_view, kCommands.size()> names{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
    return names;
}();

// Reads the arguments and runs the body. Argument errors and body errors are
// answers; a panic is reported like any other and answered with its message
// so the page's call never hangs.
void run_command(App& app, const Command& command, const IncomingCall& call) {
    // A placeholder: the body's reply or one of the handlers replaces it before the call is
    // resolved.
    CommandReply reply = CommandReply::failure("");
    try {
        // Built inside the try, so an ArgError from reading the payload becomes a reply too. The
        // command's name goes along with the payload.
        const ArgReader args(command.name, call.payload);
        reply = command.body(app, args);
    } catch (const ArgError& e) {
        reply = CommandReply::failure(e.what());
    } catch (...) {
        const auto info = describe_panic(std::current_exception(), std::source_location::current());
        report_panic(info);
        reply = CommandReply::failure(info.message);
    }
    // The single place where a call is resolved, reached after success and failure alike. Bodies
    // must return their reply and not resolve the call themselves.
    call.resolve(std::move(reply));
}

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

// Takes the call by value because a task may outlive this function.
bool invoke_handler(App& app, IncomingCall call) {
    const auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) {
        return c.name.size() == call.command.size() && c.name == call.command;
    });
    // An unknown name leaves the call unresolved, so the caller can still answer it.
    if (it == kCommands.end()) return false;
    switch (it->runs) {
        case Runs::inline_: run_command(app, *it, call); break;
        case Runs::task:
            // The task keeps a reference to app, which must outlive it, and a pointer into the
            // static table, which does. The call is moved in, so it must not be used here
            // afterwards.
            app.runtime().spawn([&app, command = &*it, call = std::move(call)] { run_command(app, *command, call); });
            break;
        case Runs::blocking:
            app.runtime().spawn_blocking(
                [&app, command = &*it, call = std::move(call)] { run_command(app, *command, call); });
            break;
    }
    // Says only that the command was found. An inline call is already resolved by now, a spawned
    // one may still be running, and a failing body gives true as well.
    return true;
}

}  // namespace pendro
