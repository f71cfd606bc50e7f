/*
 * Drives the recorder from start to finalize against scripted audio devices, a fake speech service
 * and a fake shell, then checks the answers, events, log lines and stream counts. Each recorder
 * test builds a rig that hands the backend to the recorder and the recorder to the app; audio
 * pushed into a scripted device passes through the recorder to the fake service, whose stored
 * connections are read back. The recording flag, the microphone grace and the audio level are
 * globals that outlive a rig, so the tests depend on the first two being reset on construction.
 * Finalizing, refreshing the pill and reopening devices go on after a call has returned, so their
 * effects are awaited with a time limit before they are checked.
 */
#include "recording/duration_text.h"
#include "recording/recorder.h"

#include "audio/level.h"
#include "base/recording_state.h"
#include "support/audio/scripted_backend.h"
#include "support/test_app.h"
#include "transcriber/stt_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace fs = pendro::fake_stt;
using pendro::MIC_GRACE_UNTIL;
using pendro::RECORDING;
using pendro::StartRecordingArgs;
using pendro::audio::SampleFormat;
using pendro::audio::SupportedConfig;
using pendro::recording::Recorder;
using pendro::testing::LogCapture;
using pendro::testing::results_json;
using pendro::testing::ScriptedBackend;
using pendro::testing::ScriptedDevice;
using pendro::testing::ScriptedDeviceSpec;
using pendro::testing::TrustedFake;
using namespace std::chrono_literals;

namespace {

// One channel of 16-bit samples at 48000 Hz. The expected sample rate, the "mic=48000Hz×1" log
// text and the block lengths in the tests follow from these values: 4800 samples are 100 ms.
ScriptedDeviceSpec mic_spec() {
    ScriptedDeviceSpec s;
    s.name = "Test Mic";
    s.input_config = SupportedConfig{1, 48000, SampleFormat::I16};
    return s;
}

// The default rate equals the microphone's, so no resampling is expected; a test that wants
// resampling passes another rate. Samples are floats for two channels, so 4800 values make 2400
// frames.
ScriptedDeviceSpec output_spec(std::uint32_t rate = 48000) {
    ScriptedDeviceSpec s;
    s.name = "Test Speakers";
    s.output_config = SupportedConfig{2, rate, SampleFormat::F32};
    return s;
}

// Leaving out the token gives a usable one, while passing std::nullopt stands for a user without a
// token. The echo cancellation setting keeps its own default, which the stereo test expects to be
// on.
StartRecordingArgs args(std::string meeting, std::optional<std::string> token = std::string("tok")) {
    StartRecordingArgs a;
    a.meeting_id = std::move(meeting);
    a.deepgram_token = std::move(token);
    return a;
}

// A recorder over scripted devices and the fake service; whatever is still
// recording at the end is stopped and its finalize awaited.
struct Rig {
    // Members are destroyed in reverse order, so the recorder goes before the backend and the fake
    // service it was set up with. Keep the service and the backend declared above it.
    TrustedFake fake;
    ScriptedBackend backend;
    std::shared_ptr<ScriptedDevice> mic;
    // Null when the rig was built without an output device, so tests that allow that case must
    // check it before use.
    std::shared_ptr<ScriptedDevice> output;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<pendro::testing::TestApp> test_app;

    // The defaults give a working stereo setup. A test changes only what it is about: a broken
    // device spec, no output, a scripted service, or a shorter time for the page to finish.
    explicit Rig(ScriptedDeviceSpec mic_device = mic_spec(), std::optional<ScriptedDeviceSpec> out = output_spec(),
                 fs::FakeSttOptions options = {},
                 std::chrono::milliseconds page_finish_grace = pendro::recording::kPageFinishGrace)
        : fake(std::move(options)) {
        mic = backend.add(std::move(mic_device));
        backend.set_default_input(mic);
        // Without a spec no default output is set at all, which is how the case of a machine with
        // no speakers is made.
        if (out) {
            output = backend.add(std::move(*out));
            backend.set_default_output(output);
        }
        pendro::transcriber::deepgram::TranscriberOptions t;
        // The service was already built in the initializer list, so its address is known before
        // the recorder is created with it.
        t.service_url = fake->url();
        t.timings = pendro::testing::fast_timings();
        recorder = std::make_unique<Recorder>(backend, t, page_finish_grace);
        test_app = std::make_unique<pendro::testing::TestApp>(recorder.get());
        // An earlier test in the same process may have left these globals set. Clearing them here
        // means that a set flag or grace seen later was caused by the test's own calls.
        RECORDING = false;
        std::lock_guard lock(MIC_GRACE_UNTIL.mutex);
        MIC_GRACE_UNTIL.at.reset();
    }
    // A failed ASSERT leaves the test body early, possibly with a session still running. Stopping
    // it here keeps its streams and background work from reaching into the next test.
    ~Rig() {
        if (recorder->current_session_meeting_id()) (void)recorder->stop_recording_sync(app());
        // Also needed when the test has stopped the session itself, because the finalize still
        // sends events after the stop has returned. The app is released only after this wait.
        recorder->wait_for_finalize(std::chrono::steady_clock::now() + 20s);
        test_app.reset();
    }
    pendro::App& app() { return *test_app->app; }
    pendro::testing::FakeShell& shell() { return test_app->shell; }
    // A successful start adds one such event and a successful stop another, so the count shows
    // whether a refused or repeated call announced anything.
    std::vector<pendro::testing::EmittedEvent> session_events() { return shell().events_named("session_state"); }
};

// The pill's refresh runs as a task of its own.
bool pill_becomes(pendro::testing::FakeShell& shell, bool shown) {
    // At least 10 s of waiting in all (2000 tries, 5 ms apart), ending at the first match. A true
    // result says the state was reached, not that it lasts.
    for (int i = 0; i < 2000; ++i) {
        if (shell.exists("pill") == shown) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A grace that has already run out counts as not set, so this holds only while the stored time
// lies in the future. The mutex covers both the check for a value and the read of it.
bool grace_set() {
    std::lock_guard lock(MIC_GRACE_UNTIL.mutex);
    return MIC_GRACE_UNTIL.at.has_value() && *MIC_GRACE_UNTIL.at > std::chrono::steady_clock::now();
}

// The unit is the largest one that gives at least 1, and the fraction keeps its digits without
// trailing zeros: 12'034'000 ns becomes 12.034ms, 999 ns stays in ns, and one nanosecond over a
// second still shows all nine decimals.
TEST(DurationText, UsesTheLargestUnitExactly) {
    using std::chrono::nanoseconds;
    const std::pair<std::int64_t, const char*> cases[] = {
        {2'000'000'000, "2s"}, {1'500'000'000, "1.5s"}, {12'034'000, "12.034ms"},        {850'000, "850µs"}, {0, "0ns"},
        {999, "999ns"},        {1'000, "1µs"},          {1'000'000'001, "1.000000001s"}, {1'230, "1.23µs"},
    };
    for (const auto& [ns, text] : cases) EXPECT_EQ(pendro::recording::duration_text(nanoseconds(ns)), text) << ns;
}

// 1'234'999 µs is 1234.999 ms and must give 1234, not 1235. Five seconds before the epoch gives 0
// instead of -5000.
TEST(UnixMs, TruncatesAndClampsBeforeTheEpoch) {
    using std::chrono::system_clock;
    EXPECT_EQ(pendro::recording::unix_ms(system_clock::time_point(std::chrono::microseconds(1'234'999))), 1234);
    EXPECT_EQ(pendro::recording::unix_ms(system_clock::time_point(-std::chrono::seconds(5))), 0);
}

// One way for a start to be refused, with the exact error text the caller gets.
struct RefusalCase {
    const char* name;
    // Edits the microphone spec before the rig is built. A null function leaves the spec as it is
    // and is tested for before the call.
    std::function<void(ScriptedDeviceSpec& mic)> mic;
    // Applied after the rig is built, because the rig's constructor always installs a default
    // input.
    bool no_input_device = false;
    bool no_token = false;
    std::string text;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name for a
// failing parameter; without it the output would be a dump of the object's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refused : public testing::TestWithParam<RefusalCase> {};

// Runs one refused start and checks that it leaves no session, event, live stream or service
// connection behind. The microphone grace is the one thing that must change.
TEST_P(Refused, StoresNothingButMovesTheGrace) {
    const auto& c = GetParam();
    auto spec = mic_spec();
    if (c.mic) c.mic(spec);
    Rig rig(spec);
    if (c.no_input_device) rig.backend.set_default_input(nullptr);
    auto a = c.no_token ? args("m1", std::nullopt) : args("m1");

    auto started = rig.recorder->start_recording(rig.app(), a);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.text);
    // The rig cleared the grace, so a value in the future can only come from this refused call.
    EXPECT_TRUE(grace_set());
    EXPECT_FALSE(RECORDING);
    EXPECT_EQ(rig.recorder->current_session_meeting_id(), std::nullopt);
    EXPECT_TRUE(rig.session_events().empty());
    EXPECT_EQ(rig.mic->live_streams(), 0u);
    EXPECT_EQ(rig.output->live_streams(), 0u);
    EXPECT_TRUE(rig.fake->connections().empty());
    // A missing token must be noticed before any microphone stream is built. The other refusals
    // may come later, as when a built stream fails to play, so for them only the live streams are
    // counted.
    if (c.no_token) {
        EXPECT_EQ(rig.mic->streams_built(), 0u);
    }
}

// The fields after the name are the spec edit, no input device, no token and the error text. Names
// become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Start, Refused,
    testing::Values(RefusalCase{"NoToken", nullptr, false, true,
                                "Live transcription unavailable — Pendro can only record while Deepgram is reachable."},
                    RefusalCase{"NoInputDevice", nullptr, true, false, "no input device available"},
                    RefusalCase{"QueryConfig", [](ScriptedDeviceSpec& s) { s.input_config.reset(); }, false, false,
                                "could not query audio device config: device does not support input"},
                    RefusalCase{"UnsupportedFormat",
                                [](ScriptedDeviceSpec& s) { s.input_config->format = SampleFormat::I32; }, false, false,
                                "unsupported sample format: I32"},
                    RefusalCase{"BuildFails", [](ScriptedDeviceSpec& s) { s.build_error = "busy"; }, false, false,
                                "could not build audio stream: busy"},
                    // The loopback stream was running by then; it goes with the refusal.
                    RefusalCase{"MicPlayFails", [](ScriptedDeviceSpec& s) { s.play_error = "denied"; }, false, false,
                                "could not start audio stream: denied"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Covers a normal two-channel start, then repeats the start for the same meeting and for another
// one while the first session is still running.
TEST(Start, StereoSessionWithTheSameAnswerForTheSameMeeting) {
    LogCapture logs(pendro::log::Level::debug);
    Rig rig;
    auto started = rig.recorder->start_recording(rig.app(), args("m1"));
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value().sample_rate, 48000u);
    EXPECT_EQ(started.value().channels, 2);
    EXPECT_TRUE(started.value().system_audio);
    EXPECT_GT(started.value().started_at_unix_ms, 0);
    EXPECT_TRUE(RECORDING);
    EXPECT_EQ(rig.recorder->current_session_meeting_id(), "m1");
    auto events = rig.session_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (nlohmann::json{{"active", true}, {"meeting_id", "m1"}}));
    EXPECT_TRUE(pill_becomes(rig.shell(), true));  // no main window in front

    RECORDING = true;
    {
        // Cleared again so that the later grace check proves the repeated start sets it too, and
        // not just the first one.
        std::lock_guard lock(MIC_GRACE_UNTIL.mutex);
        MIC_GRACE_UNTIL.at.reset();
    }
    // Succeeds without a token because the running session for the same meeting answers first. It
    // must return the same values, build no second stream and send no second event.
    auto again = rig.recorder->start_recording(rig.app(), args("m1", std::nullopt));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), started.value());
    EXPECT_TRUE(grace_set());
    EXPECT_EQ(rig.mic->streams_built(), 1u);
    EXPECT_EQ(rig.session_events().size(), 1u);

    // With and without a token the error is the same, so the check for a running session comes
    // before the token check that refuses an idle start.
    for (auto token : {std::optional<std::string>("tok"), std::optional<std::string>()}) {
        auto other = rig.recorder->start_recording(rig.app(), args("m2", token));
        ASSERT_FALSE(other.ok());
        EXPECT_EQ(other.error(), "recording is already in progress");
    }
    EXPECT_EQ(rig.recorder->current_session_meeting_id(), "m1");

    // Nothing was pushed into the output device, so the probe sees a peak of 0. Silence is no
    // reason to fall back to one channel; only a failed capture is.
    EXPECT_TRUE(logs.contains(
        "loopback probe · peak=0 below 200 (other party may not have spoken yet) — engaging stereo anyway"));
    EXPECT_TRUE(logs.contains("audio capture · meeting=m1 mic=48000Hz×1 output_channels=2 system_audio=loopback"));
    EXPECT_TRUE(logs.contains("echo cancellation: ON (48000Hz)"));
    EXPECT_TRUE(logs.contains("transcriber · engine=deepgram meeting=m1"));
    EXPECT_FALSE(logs.contains("loopback resampling"));
    // The connection is made in the background, so the request target can be read only once the
    // upgrade has been seen.
    ASSERT_TRUE(rig.fake->wait_until([](auto& seen) { return !seen.empty() && seen[0].upgraded; }));
    EXPECT_NE(rig.fake->connections()[0].target.find("channels=2"), std::string::npos);
}

// The counterpart of the silent probe: system sound is playing while the start runs, at a rate
// that differs from the microphone's.
TEST(Start, LoudSystemSoundDuringTheProbeAndAnotherRate) {
    LogCapture logs(pendro::log::Level::debug);
    Rig rig(mic_spec(), output_spec(44100));
    std::atomic<bool> done{false};
    // A separate thread has to supply the sound, because start_recording does not return until its
    // probe is over.
    std::thread playing([&] {
        const std::vector<float> loud(441, 0.5f);
        while (!done) {
            rig.output->push(pendro::audio::InputBlock(std::span<const float>(loud)));
            std::this_thread::sleep_for(5ms);
        }
    });
    auto a = args("m1");
    a.aec_enabled = false;
    auto started = rig.recorder->start_recording(rig.app(), a);
    // The thread uses the rig by reference, and destroying a joinable std::thread ends the
    // process. It is therefore joined before the first ASSERT that could leave the test.
    done = true;
    playing.join();
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value().channels, 2);
    EXPECT_TRUE(logs.contains("loopback resampling system audio 44100Hz -> 48000Hz"));
    // The comma belongs to the wording for a probe that heard something; the silent wording has a
    // dash there and ends in "anyway". The two checks together tell the outcomes apart.
    EXPECT_TRUE(logs.contains(", engaging stereo"));
    EXPECT_FALSE(logs.contains("engaging stereo anyway"));
    EXPECT_FALSE(logs.contains("echo cancellation"));
}

// One way for system sound to be unavailable. The reason is the text expected after "system-audio
// capture unavailable: " in the log, and an empty output means that there is no device.
struct MonoCase {
    const char* name;
    std::optional<ScriptedDeviceSpec> output;
    std::string reason;
};
void PrintTo(const MonoCase& c, std::ostream* os) { *os << c.name; }

// Returns the changed spec by value, so a broken output device can be written as a single
// expression in the table of cases.
ScriptedDeviceSpec output_with(std::function<void(ScriptedDeviceSpec&)> change) {
    auto s = output_spec();
    change(s);
    return s;
}

class MonoFallback : public testing::TestWithParam<MonoCase> {};

// Losing the system sound at the start is not a refusal, unlike a microphone failure: the session
// runs with one channel, and the answer, the log and the service request must agree on that.
TEST_P(MonoFallback, RecordsTheMicrophoneAlone) {
    const auto& c = GetParam();
    LogCapture logs(pendro::log::Level::debug);
    Rig rig(mic_spec(), c.output);
    auto started = rig.recorder->start_recording(rig.app(), args("m1"));
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value().channels, 1);
    EXPECT_FALSE(started.value().system_audio);
    EXPECT_TRUE(logs.contains("system-audio capture unavailable: " + c.reason)) << logs.text();
    EXPECT_TRUE(logs.contains("audio capture · meeting=m1 mic=48000Hz×1 output_channels=1 system_audio=off"));
    EXPECT_FALSE(logs.contains("echo cancellation"));
    // The rig has no output device in the first case. In the others no stream may stay live, not
    // even one that was built and then failed to play.
    if (rig.output) {
        EXPECT_EQ(rig.output->live_streams(), 0u);
    }
    EXPECT_EQ(rig.mic->live_streams(), 1u);
    ASSERT_TRUE(rig.fake->wait_until([](auto& seen) { return !seen.empty() && seen[0].upgraded; }));
    EXPECT_NE(rig.fake->connections()[0].target.find("channels=1"), std::string::npos);

    auto stopped = rig.recorder->stop_recording_sync(rig.app());
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(stopped.value().channels, 1);
    rig.recorder->wait_for_finalize(std::chrono::steady_clock::now() + 20s);
    // The line is written in a one-channel session as well, where there was no system capture to
    // drop.
    EXPECT_TRUE(logs.contains("finalize · dropped system capture @ "));
}

// The cases follow the steps of opening the output: finding the device, asking for its
// configuration, building the stream and playing it.
INSTANTIATE_TEST_SUITE_P(
    Start, MonoFallback,
    testing::Values(MonoCase{"NoOutputDevice", std::nullopt, "no default output device"},
                    MonoCase{"NoOutputConfig", output_with([](auto& s) { s.output_config.reset(); }),
                             "output default config failed: device does not support output"},
                    MonoCase{"BuildFails", output_with([](auto& s) { s.build_error = "no monitor"; }),
                             "could not build audio stream: no monitor"},
                    MonoCase{"PlayFails", output_with([](auto& s) { s.play_error = "suspended"; }),
                             "output stream play failed: suspended"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The stop returns while the service still has lines to deliver. The test checks the immediate
// answer first, then waits for the finalize and checks the order of what came after.
TEST(Stop, AnswersAtOnceAndTheFinalizeEndsAfterTheLastTranscript) {
    fs::ConnectionScript script;
    script.after_close_stream = {results_json(true, "closing words", 0.5, 0.5),
                                 R"({"type":"Metadata","request_id":"r1","duration":1.5,"channels":2})"};
    LogCapture logs(pendro::log::Level::debug);
    Rig rig(mic_spec(), output_spec(), fs::FakeSttOptions{{script}});
    ASSERT_TRUE(rig.recorder->start_recording(rig.app(), args("m1")).ok());
    // Without this wait the stop could come before the service connection is up, and the test
    // would no longer cover a connected session.
    ASSERT_TRUE(rig.shell().wait_for("transcript_connected", 1, 20s));
    const std::vector<std::int16_t> speech(4800, 1000);
    rig.mic->push(pendro::audio::InputBlock(std::span<const std::int16_t>(speech)));

    // The capture spans just the stop call, so the trace lines must be written before it returns.
    // GoogleTest allows one stderr capture at a time, so each must be fetched before the next
    // begins.
    testing::internal::CaptureStderr();
    auto stopped = rig.recorder->stop_recording_sync(rig.app());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped.value().channels, 2);
    EXPECT_GE(stopped.value().duration_seconds, 0.0);
    EXPECT_FALSE(RECORDING);
    EXPECT_EQ(pendro::audio::AUDIO_LEVEL.load(), 0.0f);
    EXPECT_EQ(rig.recorder->current_session_meeting_id(), std::nullopt);
    // The lines marked "after" or "@" go on with a measured time, so only their fixed beginnings
    // are compared.
    for (const char* line : {"stop_recording · entered\n", "stop_recording · acquired CURRENT_SESSION lock after ",
                             "stop_recording · acquired lock @ ", "stop_recording · took session out @ ",
                             "stop_recording · returning RecordingStopped to the front end @ "})
        EXPECT_NE(err.find(line), std::string::npos) << line;

    rig.recorder->wait_for_finalize(std::chrono::steady_clock::now() + 30s);
    // Everything below was already there when the wait ended.
    auto events = rig.shell().events();
    // -1 means not seen. The loop keeps the last position of each event, so the comparisons below
    // also fail when a transcript event never came.
    std::ptrdiff_t inactive = -1, final = -1, metadata = -1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].event == "session_state" && events[i].payload["active"] == false)
            inactive = static_cast<std::ptrdiff_t>(i);
        if (events[i].event == "transcript_final") final = static_cast<std::ptrdiff_t>(i);
        if (events[i].event == "transcript_metadata") metadata = static_cast<std::ptrdiff_t>(i);
    }
    // Must be an ASSERT, since the position is used as an index right after and -1 would turn into
    // a huge one.
    ASSERT_GE(inactive, 0);
    EXPECT_EQ(events[static_cast<std::size_t>(inactive)].payload,
              (nlohmann::json{{"active", false}, {"meeting_id", nullptr}}));
    // Listeners learn that the session is over before the closing words arrive, and the metadata
    // comes last, as the service was scripted to send it.
    EXPECT_GT(final, inactive);
    EXPECT_GT(metadata, final);
    EXPECT_TRUE(logs.contains("pump · final drain done"));
    EXPECT_TRUE(logs.contains("finalize · entering"));
    EXPECT_TRUE(logs.contains("finalize · dropped mic stream @ "));
    EXPECT_TRUE(logs.contains("finalize · dropped system capture @ "));
    EXPECT_EQ(rig.mic->live_streams(), 0u);
    EXPECT_EQ(rig.output->live_streams(), 0u);
    EXPECT_TRUE(pill_becomes(rig.shell(), false));
    auto seen = rig.fake->connections();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].texts().back(), R"({"type":"CloseStream"})");

    // A second stop finds no session. It must fail without another event, which leaves the one
    // from the start and the one from the first stop.
    auto second = rig.recorder->stop_recording_sync(rig.app());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "no recording in progress");
    EXPECT_EQ(rig.session_events().size(), 2u);
}

// Follows the ending meeting's id through its life: absent before and during the session, set as
// soon as the stop returns, kept past the finalize, and gone once the page's grace is over.
TEST(Stop, TheMeetingIsEndingUntilThePageHasHadTimeToFinishIt) {
    fs::ConnectionScript script;
    script.ignore_close_stream = true;  // the drain runs to its limit
    // The grace is given here as 3000 ms so that the sleep at the end of the test can be matched
    // to it.
    Rig rig(mic_spec(), output_spec(), fs::FakeSttOptions{{script}}, 3000ms);
    EXPECT_EQ(rig.recorder->ending_meeting_id(), std::nullopt);
    ASSERT_TRUE(rig.recorder->start_recording(rig.app(), args("m1")).ok());
    ASSERT_TRUE(rig.shell().wait_for("transcript_connected", 1, 20s));
    EXPECT_EQ(rig.recorder->ending_meeting_id(), std::nullopt) << "a running session is current, not ending";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.recorder->stop_recording_sync(rig.app()).ok());
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.recorder->current_session_meeting_id(), std::nullopt);
    // The id moves from current to ending within the stop call, so there is no point after the
    // stop at which neither of them names the meeting.
    EXPECT_EQ(rig.recorder->ending_meeting_id(), "m1");
    ASSERT_TRUE(rig.shell().wait_for("transcript_ended", 1, 20s));
    rig.recorder->wait_for_finalize(std::chrono::steady_clock::now() + 30s);
    // The page is counting its lines and completing the meeting: a quit now still hands it over.
    EXPECT_EQ(rig.recorder->ending_meeting_id(), "m1");
    // This is 100 ms longer than the grace given to the rig, counted from the end of the finalize
    // wait.
    std::this_thread::sleep_for(3100ms);
    EXPECT_EQ(rig.recorder->ending_meeting_id(), std::nullopt);
}

// The microphone channel of everything the service received, in order.
std::vector<std::int16_t> received_microphone(const std::vector<fs::ReceivedConnection>& connections) {
    std::vector<std::int16_t> mic;
    for (const auto& connection : connections) {
        const std::string audio = connection.audio();
        // A frame is 4 bytes, two 16-bit samples with the microphone first, so samples are read at
        // offsets 0, 4, 8 and so on. A trailing partial frame is ignored. With one channel this
        // would skip every other sample, so it suits two-channel sessions only.
        for (std::size_t at = 0; at + 4 <= audio.size(); at += 4) {
            std::int16_t sample = 0;
            // Copied because bytes inside a string need not be aligned for a 16-bit read.
            std::memcpy(&sample, audio.data() + at, sizeof sample);
            mic.push_back(sample);
        }
    }
    return mic;
}

// Neighbouring samples differ, so a lost, repeated or swapped piece shows in a comparison.
// ramp(100, 4800) runs from 100 to 4899 and ramp(-5000, 2400) from -5000 to -2601, so the two
// never share a value. The values start over after 20000 samples, and a start above 12768 would
// not fit 16 bits on a long ramp.
std::vector<std::int16_t> ramp(std::int16_t from, std::size_t count) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(from + static_cast<int>(i % 20000));
    return out;
}

// The index of each event named `name`, in order.
std::vector<std::size_t> indices_of(const std::vector<pendro::testing::EmittedEvent>& events, std::string_view name) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].event == name) at.push_back(i);
    return at;
}

// As in a run of the real shell with its event loop busy for 6 s at End: the
// loop is held here until the checks are done, so nothing may wait on it.
TEST(Stop, ABusyEventLoopHoldsNeitherTheCaptureNorTheLastLines) {
    fs::ConnectionScript script;
    // Several closing lines, so that the check on the end event covers the last of a series and
    // not a single lucky one.
    for (const char* words : {"first closing words", "second closing words", "third closing words"})
        script.after_close_stream.push_back(results_json(true, words, 0.5, 0.5));
    Rig rig(mic_spec(), output_spec(), fs::FakeSttOptions{{script}});
    auto a = args("m1");
    a.aec_enabled = false;  // the microphone's samples reach the service unchanged
    ASSERT_TRUE(rig.recorder->start_recording(rig.app(), a).ok());
    ASSERT_TRUE(rig.shell().wait_for("transcript_connected", 1, 20s));
    // The pill has to be up before the loop is held; otherwise finding it still there after the
    // stop would prove nothing.
    ASSERT_TRUE(pill_becomes(rig.shell(), true));
    const auto before = ramp(100, 4800);
    rig.mic->push(pendro::audio::InputBlock(std::span<const std::int16_t>(before)));

    // From here until the loop is released, whatever the test waits for has to happen without the
    // event loop.
    rig.shell().hold_loop();
    testing::internal::CaptureStderr();
    auto stopped = rig.recorder->stop_recording_sync(rig.app());
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped.ok()) << stopped.error();

    ASSERT_TRUE(rig.shell().wait_for("transcript_ended", 1, 20s)) << "the transcript ends while the loop is busy";
    EXPECT_EQ(rig.mic->live_streams(), 0u);
    EXPECT_EQ(rig.output->live_streams(), 0u);
    const auto after = ramp(-5000, 2400);
    // With its stream gone the device has nobody to take the block, and push reports that by
    // returning false.
    EXPECT_FALSE(rig.mic->push(pendro::audio::InputBlock(std::span<const std::int16_t>(after))))
        << "nothing captures past the stop";
    EXPECT_TRUE(rig.shell().window("pill").has_value()) << "the window closes wait for the loop";

    const auto events = rig.shell().events();
    const auto finals = indices_of(events, "transcript_final");
    const auto ended = indices_of(events, "transcript_ended");
    // The counts are asserted first because the checks below index into both lists.
    ASSERT_EQ(finals.size(), 3u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_LT(finals.back(), ended[0]) << "every final comes before the end";
    EXPECT_EQ(events[ended[0]].payload, (nlohmann::json{{"meeting_id", "m1"}}));
    // Equality covers both directions: none of the 4800 samples from before the stop is missing,
    // and none of the block pushed afterwards got through.
    EXPECT_EQ(received_microphone(rig.fake->connections()), before) << "exactly the audio captured before the stop";

    rig.shell().release_loop();
    EXPECT_TRUE(pill_becomes(rig.shell(), false));
}

// For conditions that no shell event announces, such as a log line or the audio level. The
// condition is tested before the clock, so it runs at least once, and it runs on the calling
// thread, so it may capture locals by reference.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs a session through loss and recovery: audio flows, one or both sources fail with no device
// to reopen on, a new default appears, and audio flows again. The service must see one unbroken
// connection throughout.
TEST(DeviceLoss, ALostSourceReopensOnTheCurrentDefaultDeviceOnceThereIsOne) {
    struct Case {
        const char* name;
        bool mic_lost;
        bool system_lost;
    } cases[] = {{"the microphone", true, false}, {"the system sound", false, true}, {"both", true, true}};
    // Each case gets its own log capture and rig, so counts and log matches start from nothing. A
    // failed ASSERT ends the remaining cases too.
    for (const auto& c : cases) {
        LogCapture logs(pendro::log::Level::debug);
        Rig rig;
        auto a = args("m1");
        a.aec_enabled = false;  // the microphone's samples reach the service unchanged
        ASSERT_TRUE(rig.recorder->start_recording(rig.app(), a).ok()) << c.name;
        ASSERT_TRUE(rig.shell().wait_for("transcript_connected", 1, 20s)) << c.name;

        const std::vector<float> system_frames(2 * 2400, 0.25f);
        const auto before = ramp(100, 4800);
        rig.mic->push(pendro::audio::InputBlock(std::span<const std::int16_t>(before)));
        rig.output->push(pendro::audio::InputBlock(std::span<const float>(system_frames)));
        // Waiting for a level above zero makes the later check for zero meaningful, since it then
        // shows a change caused by the loss.
        ASSERT_TRUE(eventually([&] { return pendro::audio::AUDIO_LEVEL.load() > 0.0f; })) << c.name;

        // Unplugged: the devices go away with their streams, and for a while
        // there is no default device to reopen on.
        if (c.mic_lost) rig.backend.set_default_input(nullptr);
        // The defaults are taken away before the streams fail. The other way round, an early
        // reopen attempt could find the old device and succeed.
        if (c.system_lost) rig.backend.set_default_output(nullptr);
        testing::internal::CaptureStderr();
        if (c.mic_lost) rig.mic->fail("device unplugged");
        if (c.system_lost) rig.output->fail("device unplugged");
        const std::string errors = testing::internal::GetCapturedStderr();
        std::string expected;
        // The order matches the two fail calls above, and losing both sources gives the same line
        // twice.
        for (bool lost : {c.mic_lost, c.system_lost})
            if (lost) expected += "audio stream error: device unplugged\n";
        EXPECT_EQ(errors, expected) << c.name;

        const std::size_t losses = (c.mic_lost ? 1 : 0) + (c.system_lost ? 1 : 0);
        ASSERT_TRUE(rig.shell().wait_for("capture_device_lost", losses, 20s)) << c.name;
        std::vector<std::string> sources;
        if (c.mic_lost) sources.push_back("microphone");
        if (c.system_lost) sources.push_back("system");
        for (const auto& source : sources) {
            // Failure of the second attempt shows that the retries go on after the first one did
            // not work.
            ASSERT_TRUE(eventually([&] {
                return logs.contains(fmt::format("audio capture · {} reopen attempt 2 failed: ", source));
            })) << c.name
                << ": " << source << " keeps retrying while there is no device";
            EXPECT_TRUE(logs.contains(fmt::format("audio capture · {} stream failed: device unplugged", source)))
                << c.name;
        }
        auto lost_events = rig.shell().events_named("capture_device_lost");
        // Checked after several failed attempts, so it also shows that a source is reported lost
        // once and not again for each attempt.
        ASSERT_EQ(lost_events.size(), losses) << c.name;
        for (const auto& e : lost_events) {
            EXPECT_EQ(e.payload["meeting_id"], "m1") << c.name;
            EXPECT_NE(std::find(sources.begin(), sources.end(), e.payload["source"].get<std::string>()), sources.end())
                << c.name;
        }
        if (c.mic_lost) {
            EXPECT_EQ(pendro::audio::AUDIO_LEVEL.load(), 0.0f) << c.name << ": no data, no level";
        }
        EXPECT_TRUE(rig.shell().events_named("capture_device_restored").empty()) << c.name;
        EXPECT_EQ(rig.mic->live_streams(), c.mic_lost ? 0u : 1u) << c.name;
        // A source that was not lost keeps its one live stream; losing the other must not close
        // it.
        EXPECT_EQ(rig.output->live_streams(), c.system_lost ? 0u : 1u) << c.name;

        // A new default device: the lost source comes back on it.
        auto headset_spec = mic_spec();
        headset_spec.name = "USB Headset";
        // From here on these two name the devices now in use: the new one for a lost source, the
        // original one otherwise. The checks below can then be the same for all three cases.
        auto mic = rig.mic;
        auto output = rig.output;
        // The inner assignment keeps the new device in the local variable and makes it the default
        // in the same step.
        if (c.mic_lost) rig.backend.set_default_input(mic = rig.backend.add(headset_spec));
        if (c.system_lost) {
            auto spec = output_spec();
            spec.name = "HDMI Output";
            rig.backend.set_default_output(output = rig.backend.add(spec));
        }
        ASSERT_TRUE(rig.shell().wait_for("capture_device_restored", losses, 20s)) << c.name;
        for (const auto& e : rig.shell().events_named("capture_device_restored"))
            EXPECT_EQ(e.payload["meeting_id"], "m1");
        if (c.mic_lost) {
            EXPECT_TRUE(logs.contains("audio capture · microphone reopened on USB Headset (attempt ")) << c.name;
        }
        if (c.system_lost) {
            EXPECT_TRUE(logs.contains("audio capture · system reopened on HDMI Output (attempt ")) << c.name;
        }
        EXPECT_EQ(mic->live_streams(), 1u) << c.name;
        EXPECT_EQ(output->live_streams(), 1u) << c.name;

        const auto after = ramp(-5000, 2400);
        EXPECT_TRUE(mic->push(pendro::audio::InputBlock(std::span<const std::int16_t>(after)))) << c.name;
        EXPECT_TRUE(output->push(pendro::audio::InputBlock(std::span<const float>(system_frames)))) << c.name;
        // No microphone samples were pushed during the loss, so the service should end up with the
        // 4800 from before followed directly by the 2400 from after, 7200 in all.
        auto sent = before;
        sent.insert(sent.end(), after.begin(), after.end());
        // Only the amount is awaited here, before the stop, to show that audio flows in the
        // running session. The content is compared once the connection has closed.
        ASSERT_TRUE(rig.fake->wait_until([&](auto& seen) { return received_microphone(seen).size() >= sent.size(); }))
            << c.name << ": audio reaches the service again";

        testing::internal::CaptureStderr();
        auto stopped = rig.recorder->stop_recording_sync(rig.app());
        (void)testing::internal::GetCapturedStderr();
        ASSERT_TRUE(stopped.ok()) << c.name << ": " << stopped.error();
        EXPECT_EQ(stopped.value().channels, 2) << c.name;
        rig.recorder->wait_for_finalize(std::chrono::steady_clock::now() + 30s);
        EXPECT_EQ(mic->live_streams(), 0u) << c.name;
        EXPECT_EQ(output->live_streams(), 0u) << c.name;

        EXPECT_TRUE(rig.fake->wait_until([](auto& seen) { return !seen.empty() && seen.back().ended; })) << c.name;
        const auto connections = rig.fake->connections();
        // Losing a device must not cost the service connection: one connection carries the audio
        // from before and after the loss.
        ASSERT_EQ(connections.size(), 1u) << c.name;
        EXPECT_TRUE(connections[0].clean_close) << c.name;
        EXPECT_EQ(received_microphone(connections), sent) << c.name << ": the microphone's audio, whole and in order";
        for (const char* unexpected : {"native_panic", "transcript_error", "transcript_reconnecting"})
            EXPECT_TRUE(rig.shell().events_named(unexpected).empty()) << c.name << ": " << unexpected;
    }
}

// Here no device returns before the stop, so the finalize has to end a reopener that is still
// retrying.
TEST(DeviceLoss, AStopWhileASourceIsLostEndsTheRetries) {
    LogCapture logs(pendro::log::Level::debug);
    Rig rig;
    ASSERT_TRUE(rig.recorder->start_recording(rig.app(), args("m1")).ok());
    rig.backend.set_default_input(nullptr);
    testing::internal::CaptureStderr();
    rig.mic->fail("device unplugged");
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rig.shell().wait_for("capture_device_lost", 1, 20s));
    // Waiting for a failed attempt makes sure that the retries are under way when the stop
    // arrives.
    ASSERT_TRUE(eventually([&] { return logs.contains("audio capture · microphone reopen attempt 1 failed: "); }));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.recorder->stop_recording_sync(rig.app()).ok());
    (void)testing::internal::GetCapturedStderr();
    rig.recorder->wait_for_finalize(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(rig.shell().wait_for("transcript_ended", 1, 20s));
    // The reopener ended with the finalize (before `transcript_ended`): a
    // device that turns up now is left alone.
    auto late = rig.backend.add(mic_spec());
    rig.backend.set_default_input(late);
    EXPECT_EQ(late->streams_built(), 0u);
    EXPECT_TRUE(rig.shell().events_named("capture_device_restored").empty());
}

// An idle stop must report its error without sending an event or touching the audio level.
TEST(Stop, WithNothingRecordingWritesOnlyTheFirstLines) {
    LogCapture logs(pendro::log::Level::debug);
    Rig rig;
    // A successful stop sets the level to zero, so a value other than zero is needed to see that a
    // refused stop leaves it alone.
    pendro::audio::AUDIO_LEVEL = 0.25f;
    testing::internal::CaptureStderr();
    auto stopped = rig.recorder->stop_recording_sync(rig.app());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "no recording in progress");
    // The three lines are the entry and the two about the lock. The lines about taking the session
    // out and returning belong to a stop that found one.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(err.rfind("stop_recording · entered\nstop_recording · acquired CURRENT_SESSION lock after ", 0), 0u);
    EXPECT_NE(err.find("\nstop_recording · acquired lock @ "), std::string::npos);
    EXPECT_TRUE(logs.contains("stop_recording · entered"));
    EXPECT_TRUE(rig.shell().events().empty());
    EXPECT_FALSE(RECORDING);
    EXPECT_EQ(pendro::audio::AUDIO_LEVEL.load(), 0.25f);
    // The rig does not reset the level, so the test puts it back for those that follow.
    pendro::audio::AUDIO_LEVEL = 0.0f;
}

// Starts on one thread and stops on another while the probe is still running. Both calls must
// succeed, and in that order.
TEST(Stop, DuringTheStartsProbeStopsTheNewSession) {
    Rig rig;
    // Filled in by the starting thread and read only after the join, so it needs no lock of its
    // own.
    std::optional<pendro::Result<pendro::RecordingStarted>> started;
    std::thread starting([&] { started.emplace(rig.recorder->start_recording(rig.app(), args("m1"))); });
    // The loopback stream runs from the probe's beginning; the start holds the slot.
    while (rig.output->live_streams() == 0) std::this_thread::sleep_for(1ms);
    // The start keeps the session slot until it is done, so this call waits for it and then stops
    // the finished session, instead of answering that nothing is recording.
    auto stopped = rig.recorder->stop_recording_sync(rig.app());
    starting.join();
    ASSERT_TRUE(started && started->ok());
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped.value().channels, 2);
    EXPECT_FALSE(RECORDING);
    // Exactly two events, the active one from the start and then the inactive one, so the stop did
    // not overtake the start.
    ASSERT_EQ(rig.session_events().size(), 2u);
    EXPECT_EQ(rig.session_events()[1].payload["active"], false);
}

}  // namespace
