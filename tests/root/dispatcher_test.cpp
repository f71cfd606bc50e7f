/*
 * Sends named commands through the dispatcher and compares each outcome with the exact answer or
 * error text the front end expects. A call yields an optional reply: empty when the name is
 * unknown, otherwise an ok flag plus a JSON value that holds either the result or the error text.
 * TestApp is built around doubles for recording and audio devices, so a test can set what a
 * service returns and see whether a command body ran at all.
 */
#include "audio/level.h"
#include "support/call.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <atomic>

namespace pendro {
namespace {

using nlohmann::json;
using testing::call;
using testing::TestApp;

class RecordingDouble final : public RecordingService {
public:
    // Stays empty until a start body runs, which is how a test tells a rejected call from an
    // executed one.
    std::optional<StartRecordingArgs> started_with;
    std::atomic<int> stops{0};
    std::optional<std::string> meeting;

    Result<RecordingStarted> start_recording(App&, StartRecordingArgs args) override {
        started_with = args;
        return RecordingStarted{48000, 2, 1700000000000, true};
    }
    Result<RecordingStopped> stop_recording_sync(App&) override {
        // The post-increment lets only the first call see 0 and succeed; the second sees 1 and
        // gets the error, as does any later one.
        if (stops++ == 0) return RecordingStopped{12.5, 2};
        return Error{"no recording in progress"};
    }
    std::optional<std::string> current_session_meeting_id() override { return meeting; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}
};

class DevicesDouble final : public AudioDevices {
public:
    // Throws instead of returning an Error, so the command has to turn an exception into a reply.
    Result<std::string> probe_mic() override { throw std::runtime_error("device vanished"); }
    Result<std::vector<AudioDevice>> list_audio_devices() override {
        return std::vector<AudioDevice>{{"Built-in", true}, {"USB", false}};
    }
};

// The answer field holds the result when ok is true and the full error text when it is false.
struct Case {
    const char* command;
    json args;
    bool ok;
    json answer;
};

TEST(Dispatcher, AnswersAndRejectsWithTheFrontEndsTexts) {
    // The integer row uses 2147483648, one past the i32 maximum of 2147483647. In the keywords
    // row, {"a", 1} becomes a JSON array, because its elements are not themselves key/value pairs;
    // the error must then name the bad element 1, not the array.
    const Case cases[] = {
        {"ping", {{"message", "x"}}, true, "pong: x"},
        {"ping", json::object(), false, "command ping missing required key message"},
        {"ping",
         {{"message", 5}},
         false,
         "invalid args `message` for command `ping`: invalid type: integer `5`, expected a string"},
        {"ping",
         {{"message", nullptr}},
         false,
         "invalid args `message` for command `ping`: invalid type: null, expected a string"},
        {"app_version", {{"anything", true}}, true, "0.3.36"},
        {"ping_native", json::object(), true, "pong"},
        {"show_meeting_banner",
         {{"meetingId", "m"}, {"title", "t"}},
         false,
         "command show_meeting_banner missing required key minutesUntil"},
        {"show_meeting_banner",
         {{"meetingId", "m"}, {"title", "t"}, {"minutesUntil", 2147483648LL}},
         false,
         "invalid args `minutesUntil` for command `show_meeting_banner`: invalid value: integer `2147483648`, expected "
         "i32"},
        {"show_meeting_banner",
         {{"meetingId", "m"}, {"title", "t"}, {"minutesUntil", 1.5}},
         false,
         "invalid args `minutesUntil` for command `show_meeting_banner`: invalid type: floating point `1.5`, expected "
         "i32"},
        // Arguments are read in table order: the first bad one is reported.
        {"show_meeting_banner", {{"title", 3}}, false, "command show_meeting_banner missing required key meetingId"},
        {"start_recording",
         {{"meetingId", "m"}, {"aecEnabled", "yes"}},
         false,
         "invalid args `aecEnabled` for command `start_recording`: invalid type: string \"yes\", expected a boolean"},
        {"start_recording",
         {{"meetingId", "m"}, {"keywords", {"a", 1}}},
         false,
         "invalid args `keywords` for command `start_recording`: invalid type: integer `1`, expected a string"},
        {"get_control_server_info", json::object(), false, "control server not yet initialized"},
        {"current_session_meeting_id", json::object(), true, nullptr},
        {"list_audio_devices", json::object(), true,
         json::array({{{"name", "Built-in"}, {"is_default", true}}, {{"name", "USB"}, {"is_default", false}}})},
        {"hide_recording_pill", json::object(), true, nullptr},
        {"quit_finish_done", json::object(), false, "command quit_finish_done missing required key meetingId"},
        {"quit_finish_done", {{"meetingId", "m"}}, true, nullptr},
    };
    RecordingDouble recording;
    DevicesDouble devices;
    // The devices double goes in the seventh position; the services passed as null are left to
    // TestApp.
    TestApp t(&recording, nullptr, nullptr, nullptr, nullptr, nullptr, &devices);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const auto reply = call(*t.app, c.command, c.args);
        // Must be fatal, since the next two lines dereference the reply.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->ok, c.ok);
        EXPECT_EQ(reply->value, c.answer);
    }
    // Both start_recording rows carry a bad argument, so even a valid meetingId in front of it
    // must not let the body start.
    EXPECT_FALSE(recording.started_with.has_value()) << "a rejected call must not run the body";
}

TEST(Dispatcher, UnknownNamesAreNotOurs) {
    TestApp t;
    // Near misses of real names: changed case, a trailing space, a missing last letter. Lookup has
    // to be an exact match, and an unknown name gives no reply rather than an error reply.
    for (const char* name : {"Ping", "ping ", "", "plugin:log|log", "ping_nativ"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(*t.app, name).has_value());
    }
    // Pins the size of the command table, so adding or removing a command means changing this
    // number too.
    EXPECT_EQ(command_names().size(), 21u);
    // Checks only that a reply exists; a command that refuses the call still counts as known.
    for (auto name : command_names()) EXPECT_TRUE(call(*t.app, std::string(name)).has_value()) << name;
}

TEST(Dispatcher, BytesPayloadFailsOnlyCommandsWithArguments) {
    TestApp t;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // A byte payload has no keys to look up, so the first argument read fails. app_version below
    // reads no arguments and answers as usual with the same bytes.
    auto reply = call(*t.app, "ping", bytes);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "command ping expected a value for key message but the IPC call used a bytes payload");
    reply = call(*t.app, "app_version", bytes);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, "0.3.36");
}

TEST(Dispatcher, StartRecordingReadsNullAndAbsentAsAbsent) {
    RecordingDouble recording;
    TestApp t(&recording);
    // The token is sent as null and the other three options are left out; all four must reach the
    // service as empty optionals.
    auto reply = call(*t.app, "start_recording", json{{"meetingId", "m"}, {"deepgramToken", nullptr}});
    ASSERT_TRUE(reply->ok);
    EXPECT_EQ(
        reply->value,
        (json{{"sample_rate", 48000}, {"channels", 2}, {"started_at_unix_ms", 1700000000000}, {"system_audio", true}}));
    ASSERT_TRUE(recording.started_with);
    EXPECT_EQ(recording.started_with->meeting_id, "m");
    EXPECT_FALSE(recording.started_with->deepgram_token);
    EXPECT_FALSE(recording.started_with->keywords);
    EXPECT_FALSE(recording.started_with->privacy_mode);
    EXPECT_FALSE(recording.started_with->aec_enabled);

    // With every option given, aecEnabled false must arrive as an optional holding false. An empty
    // optional does not compare equal to false, so the last check tells the two apart.
    reply = call(*t.app, "start_recording",
                 json{{"meetingId", "m2"},
                      {"deepgramToken", "tok"},
                      {"keywords", {"a", "b"}},
                      {"privacyMode", true},
                      {"aecEnabled", false}});
    ASSERT_TRUE(reply->ok);
    EXPECT_EQ(recording.started_with->deepgram_token, "tok");
    EXPECT_EQ(recording.started_with->keywords, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recording.started_with->privacy_mode, true);
    EXPECT_EQ(recording.started_with->aec_enabled, false);
}

TEST(Dispatcher, TwoStopsBothAnswer) {
    RecordingDouble recording;
    TestApp t(&recording);
    auto first = call(*t.app, "stop_recording");
    auto second = call(*t.app, "stop_recording");
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(first->value, (json{{"duration_seconds", 12.5}, {"channels", 2}}));
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->value, "no recording in progress");
}

TEST(Dispatcher, MicProbeWorkerFailureBecomesItsErrorText) {
    DevicesDouble devices;
    TestApp t(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &devices);
    // The exception's own text ends up behind the command's prefix, and the throw must not escape
    // the call.
    auto reply = call(*t.app, "probe_mic");
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "mic probe failed: device vanished");
}

TEST(Dispatcher, StateReadingCommands) {
    RecordingDouble recording;
    TestApp t(&recording);
    // The level is a global, not part of the TestApp. 0.5 is exact in both float and double, so
    // plain equality holds after the conversion to JSON.
    audio::AUDIO_LEVEL.store(0.5f);
    EXPECT_EQ(call(*t.app, "get_audio_level")->value, 0.5);
    // Put back to zero so that later tests in the same process do not inherit the level.
    audio::AUDIO_LEVEL.store(0.0f);

    recording.meeting = "meeting-1";
    EXPECT_EQ(call(*t.app, "current_session_meeting_id")->value, "meeting-1");

    {
        // The inner block releases the mutex before the command is called, since that command
        // reads the same state.
        std::lock_guard lock(t.app->control_server_state().mutex);
        t.app->control_server_state().info = ControlServerInfo{4242, std::string(64, 'a')};
    }
    const auto info = call(*t.app, "get_control_server_info");
    ASSERT_TRUE(info->ok);
    EXPECT_EQ(info->value, (json{{"port", 4242}, {"token", std::string(64, 'a')}}));
}

}  // namespace
}  // namespace pendro
