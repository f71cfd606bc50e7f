// A recording against a private PulseAudio daemon whose microphone goes
// away mid-recording: real streams, a real stream error.

#include "recording/recorder.h"

#include "audio/level.h"
#include "audio/pulse/pulse_backend.h"
#include "base/recording_state.h"
#include "support/audio/pulse_daemon.h"
#include "support/audio/tone.h"
#include "support/stderr_tap.h"
#include "support/test_app.h"
#include "transcriber/stt_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace pendro::recording {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;

PulseDaemon* const& daemon_ = testing::shared_pulse_daemon();

// A block is a variant of spans, one for each sample type, whose size counts samples over all
// channels: 960 samples in stereo are 480 frames. The max keeps a channel count of 0 from dividing
// by zero.
std::uint64_t frames_in(const audio::InputBlock& block, std::uint16_t channels) {
    const auto samples = std::visit([](const auto& span) { return span.size(); }, block);
    return samples / std::max<std::uint16_t>(channels, 1);
}

// The microphone's blocks on their way from the library to the recorder,
// forwarded and counted only while open: between the start's answer and the
// stop. Under one lock, so that no block is forwarded and not counted, or
// counted and not forwarded. (The start drops what the microphone delivered
// before it, so blocks before its answer can't be counted soundly.)
struct MicTap {
    void open() { set(true); }
    void close() { set(false); }
    std::uint64_t frames() {
        std::lock_guard lock(mutex);
        return counted;
    }
    // Forwards while holding the lock, so close() returns only after a block under way is both
    // counted and delivered, and none follows it. on_data must therefore not call back into this
    // tap, whose mutex isn't recursive.
    void pass(const audio::InputBlock& block, std::uint16_t channels, const audio::DataCallback& on_data) {
        std::lock_guard lock(mutex);
        // A block that arrives while the tap is closed is dropped, so the recorder never sees it
        // either.
        if (!passing) return;
        counted += frames_in(block, channels);
        on_data(block);
    }

private:
    void set(bool value) {
        std::lock_guard lock(mutex);
        passing = value;
    }
    std::mutex mutex;
    bool passing = false;
    std::uint64_t counted = 0;
};

// Passes everything on to the real device, and puts the tap between it and the recorder when a
// stream is built.
class CountingDevice final : public audio::Device {
public:
    CountingDevice(std::shared_ptr<audio::Device> real, std::shared_ptr<MicTap> tap)
        : real_(std::move(real)), tap_(std::move(tap)) {}
    Result<std::string> name() const override { return real_->name(); }
    Result<audio::SupportedConfig> default_input_config() const override { return real_->default_input_config(); }
    Result<audio::SupportedConfig> default_output_config() const override { return real_->default_output_config(); }
    Result<bool> has_input_config() const override { return real_->has_input_config(); }
    Result<std::unique_ptr<audio::InputStream>> build_input_stream(const audio::StreamConfig& config,
                                                                   audio::SampleFormat format,
                                                                   audio::DataCallback on_data,
                                                                   audio::ErrorCallback on_error) override {
        // The callback shares ownership of the tap, so a stream may outlive this device. The
        // channel count is the one the stream was asked for. Errors go straight to the recorder,
        // so a lost stream is noticed just as without the wrapper.
        return real_->build_input_stream(
            config, format,
            [tap = tap_, channels = config.channels, on_data = std::move(on_data)](const audio::InputBlock& b) {
                tap->pass(b, channels, on_data);
            },
            std::move(on_error));
    }

private:
    std::shared_ptr<audio::Device> real_;
    std::shared_ptr<MicTap> tap_;
};

// Wraps only the default input device. System sound and the list of inputs come from the real
// backend uncounted. The real backend is held by reference and must outlive this one.
class CountingBackend final : public audio::AudioBackend {
public:
    explicit CountingBackend(audio::AudioBackend& real) : real_(real) {}
    std::shared_ptr<audio::Device> default_input_device() override {
        auto device = real_.default_input_device();
        // Each call makes a new wrapper around the same tap, so the count runs on when the
        // recorder reopens the microphone. No device stays null, as the recorder would get it from
        // the real backend.
        return device ? std::make_shared<CountingDevice>(device, mic) : nullptr;
    }
    std::shared_ptr<audio::Device> default_output_device() override { return real_.default_output_device(); }
    Result<std::vector<std::shared_ptr<audio::Device>>> input_devices() override { return real_.input_devices(); }

    std::shared_ptr<MicTap> mic = std::make_shared<MicTap>();

private:
    audio::AudioBackend& real_;
};

// Summed over connections, so audio sent before and after a reconnect would both count.
std::uint64_t audio_bytes(const std::vector<fake_stt::ReceivedConnection>& connections) {
    std::uint64_t n = 0;
    for (const auto& c : connections) n += c.audio_bytes;
    return n;
}

// Whatever a case leaves running ends with it, failed or not.
struct Cleanup {
    Recorder& recorder;
    App& app;
    pid_t player;
    // Must be declared after the recorder and the app, so that it runs while both still exist. A
    // session is stopped only if one is left, which is so when an assertion ended the case early.
    // The player ends last, after finalizing has had up to 20 s.
    ~Cleanup() {
        if (recorder.current_session_meeting_id()) (void)recorder.stop_recording_sync(app);
        recorder.wait_for_finalize(std::chrono::steady_clock::now() + 20s);
        PulseDaemon::end(player);
    }
};

// Advances by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::int64_t gap_total_ms(const testing::FakeShell& shell);

// pactl can't end a stream; the daemon's command-line protocol can. Ours
// are the clients' streams, the microphone's the mono 48 kHz one.
bool kill_microphone_stream() {
    // Finds the stream's index with pactl, then sends a kill command over the daemon's own socket.
    // Returns false if any step fails, so a caller can tell a stream that wasn't killed from a
    // recorder that didn't react.
    const std::string base = daemon_->dir() + "/cli";
    const std::string socket_path = base + ".sock", index_path = base + ".index";
    // The module is loaded only while its socket doesn't exist; a later call uses the one already
    // there.
    if (!std::filesystem::exists(socket_path) &&
        daemon_->run({"pactl", "load-module", "module-cli-protocol-unix", "socket=" + socket_path}) != 0)
        return false;
    // The awk filter needs both marks on one line, the native protocol and mono 48 kHz, and prints
    // the first column, the index. It goes through a file because run() is used here for its exit
    // status only.
    daemon_->run(
        {"sh", "-c",
         "pactl list source-outputs short | awk '/protocol-native/ && /1ch 48000Hz/ {print $1}' > " + index_path});
    std::string index;
    std::ifstream(index_path) >> index;
    std::filesystem::remove(index_path);
    // No matching stream, so there is nothing to kill.
    if (index.empty()) return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most its size less one is copied, so the path stays
    // NUL-terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // If the daemon neither answers nor closes, recv fails after 10 s and the loop below ends
    // instead of hanging the test.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string command = "kill-source-output " + index + "\n";
    done = done && ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(command.size());
    ::shutdown(fd, SHUT_WR);  // the end of our input ends this session (the "exit" command would end the daemon)
    std::string answer;
    char buffer[512];
    // Reads until the daemon closes its end, which it does once our input has ended.
    for (ssize_t n; done && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The protocol answers in text, with no status code, so a refusal is recognised by its
    // wording.
    return done && answer.find("Failed") == std::string::npos && answer.find("No ") == std::string::npos;
}

TEST(DeviceLossPulse, TheMicrophoneGoingAwayMidRecording) {
    // Either way the stream fails (the server is not left to move it) and
    // is reopened on the default input, and the page hears where.
    struct Case {
        const char* name;
        // Takes the microphone away and tells whether that worked.
        std::function<bool()> take_away;
        const char* reopened_on;
        // The microphone's module is gone afterwards and has to be loaded again for what runs
        // next.
        bool unloaded;
    } cases[] = {
        {"its module unloaded",
         [] {
             return daemon_->run({"pactl", "unload-module", "module-remap-source"}) == 0;
         },
         "Spare input", true},
        {"its stream killed by the server", kill_microphone_stream, "Test microphone", false},
    };
    for (const auto& c : cases) {
        testing::LogCapture logs(log::Level::debug);
        testing::TrustedFake fake;
        audio::pulse::PulseBackend pulse(daemon_->server());
        // The recorder gets the counting wrapper, so the frames that reach it from the microphone
        // can be compared with the bytes that reach the service.
        CountingBackend backend(pulse);
        transcriber::deepgram::TranscriberOptions options;
        options.service_url = fake->url();
        options.timings = testing::fast_timings();
        Recorder recorder(backend, options);
        testing::TestApp t(&recorder);
        // The flag is process-wide, so each case clears it before it starts.
        RECORDING = false;

        // A steady tone into the microphone: the voice gate lets all of it through.
        const auto tone = testing::tone_file(440, 48000, 1, 60);
        const pid_t player = testing::play(*daemon_, tone, "mic_in", 48000, 1);
        // Declared after the recorder and the app, so it is destroyed before them.
        const Cleanup cleanup{recorder, *t.app, player};
        StartRecordingArgs args;
        args.meeting_id = "m1";
        args.deepgram_token = "tok";
        args.aec_enabled = false;
        const auto started = recorder.start_recording(*t.app, args);
        ASSERT_TRUE(started.ok()) << c.name << ": " << started.error();
        // Opened only now that the start has answered. From here each frame handed on is counted,
        // which the exact comparison at the end depends on.
        backend.mic->open();
        EXPECT_EQ(started.value().channels, 2) << c.name;
        // 48000 frames of 4 bytes, two 16-bit channels: 192000 bytes for one second.
        ASSERT_TRUE(fake->wait_until([](auto& seen) { return audio_bytes(seen) >= 48000 * 4; }, 20s))
            << c.name << ": a second of audio reaches the service";

        // Started only once the recording runs, so the text holds what the loss caused and the
        // error line can be counted exactly below.
        testing::StderrTap stderr_tap;
        ASSERT_TRUE(c.take_away()) << c.name << ": " << stderr_tap.text();
        EXPECT_TRUE(stderr_tap.wait_for("audio stream error: ")) << c.name;
        ASSERT_TRUE(t.shell.wait_for("capture_device_restored", 1, 20s)) << c.name << ": " << logs.text();
        const auto restored = t.shell.events_named("capture_device_restored").at(0).payload;
        EXPECT_EQ(restored, (nlohmann::json{{"device", c.reopened_on}, {"meeting_id", "m1"}, {"source", "microphone"}}))
            << c.name;
        // Delivering again, from the source it was reopened on.
        const auto at_return = backend.mic->frames();
        bool going_on = false;
        // Up to 2000 rounds of 5 ms, so at least 10 s, for the 48000 frames that make one second
        // of microphone sound.
        for (int i = 0; i < 2000 && !going_on; ++i) {
            going_on = backend.mic->frames() >= at_return + 48000;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(going_on) << c.name;

        // Closed before the stop, so no block can arrive while the recorder drains and the frame
        // count is final.
        backend.mic->close();
        const auto stopped = recorder.stop_recording_sync(*t.app);
        ASSERT_TRUE(stopped.ok()) << c.name << ": " << stopped.error();
        // Finalizing goes on after the stop has returned. The log lines and the closed connection
        // checked below exist only once it is done.
        recorder.wait_for_finalize(std::chrono::steady_clock::now() + 30s);
        EXPECT_TRUE(logs.contains("pump · final drain done")) << c.name;
        EXPECT_TRUE(fake->wait_until([](auto& seen) { return !seen.empty() && seen.back().ended; })) << c.name;
        const auto connections = fake->connections();
        // One connection for the whole recording: losing the microphone must not make the recorder
        // reconnect to the service.
        ASSERT_EQ(connections.size(), 1u) << c.name;
        EXPECT_TRUE(connections[0].clean_close) << c.name;
        EXPECT_EQ(connections[0].texts().back(), R"({"type":"CloseStream"})") << c.name;
        // A single error line, so one loss isn't reported again and again while the stream is
        // reopened.
        EXPECT_EQ(count_of(stderr_tap.text(), "audio stream error: "), 1u) << c.name << ": " << stderr_tap.text();
        for (const char* unexpected : {"native_panic", "transcript_error", "transcript_reconnecting"})
            EXPECT_TRUE(t.shell.events_named(unexpected).empty()) << c.name << ": " << unexpected;

        // Everything the microphone delivered reached the service, less what the gate held back.
        std::smatch filtered;
        const auto text = logs.text();
        ASSERT_TRUE(std::regex_search(text, filtered, std::regex("bytes_filtered=(\\d+)"))) << c.name;
        // The log gives bytes and the tap gives frames, at 4 bytes a frame. With 480000 frames
        // counted and bytes_filtered=19200, 4800 frames were held back and the service must have
        // 475200. The match is exact, so one lost or repeated frame fails it.
        const auto held_back = std::stoull(filtered[1]) / 4;
        EXPECT_EQ(audio_bytes(connections) / 4, backend.mic->frames() - held_back) << c.name;

        if (c.unloaded) {
            // The next case finds its microphone again.
            daemon_->run({"pactl", "load-module", "module-remap-source", "source_name=mic", "master=mic_in.monitor",
                          "source_properties=\"device.description='Test microphone'\""});
            // Loading the source again doesn't make it the default by itself, and the recorder
            // opens the default input.
            daemon_->run({"pactl", "set-default-source", "mic"});
        }
    }
}

TEST(DeviceLossPulse, TheSoundServerRestartedMidRecordingCaptureComesBack) {
    testing::LogCapture logs(log::Level::debug);
    testing::TrustedFake fake;
    audio::pulse::PulseBackend pulse(daemon_->server());
    transcriber::deepgram::TranscriberOptions options;
    options.service_url = fake->url();
    options.timings = testing::fast_timings();
    Recorder recorder(pulse, options);
    testing::TestApp t(&recorder);
    RECORDING = false;

    const auto tone = testing::tone_file(440, 48000, 1, 60);
    // Not const: the restart below replaces the player. The cleanup holds it by reference and so
    // ends the one running at that time.
    pid_t player = testing::play(*daemon_, tone, "mic_in", 48000, 1);
    struct Players {
        Recorder& recorder;
        App& app;
        pid_t& player;
        ~Players() {
            if (recorder.current_session_meeting_id()) (void)recorder.stop_recording_sync(app);
            recorder.wait_for_finalize(std::chrono::steady_clock::now() + 20s);
            PulseDaemon::end(player);
        }
    } cleanup{recorder, *t.app, player};
    StartRecordingArgs args;
    args.meeting_id = "m1";
    args.deepgram_token = "tok";
    args.aec_enabled = false;
    const auto started = recorder.start_recording(*t.app, args);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_EQ(started.value().channels, 2);
    // Stereo 16-bit at 48 kHz: 4 bytes a frame.
    ASSERT_TRUE(fake->wait_until([](auto& seen) { return audio_bytes(seen) >= 48000 * 4; }, 20s));

    // (No stderr tap here: the restarted daemon would inherit it.)
    daemon_->restart();
    PulseDaemon::end(player);  // it lost its server with us
    player = testing::play(*daemon_, tone, "mic_in", 48000, 1);
    // Two events, because both the microphone and the system sound lose their streams with the
    // server.
    ASSERT_TRUE(t.shell.wait_for("capture_device_lost", 2, 20s)) << logs.text();
    ASSERT_TRUE(t.shell.wait_for("capture_device_restored", 2, 30s)) << logs.text();
    // Taken after both sources are back, so the further second of audio has to come from after the
    // restart.
    const auto at_return = audio_bytes(fake->connections());
    EXPECT_TRUE(fake->wait_until([&](auto& seen) { return audio_bytes(seen) >= at_return + 48000 * 4; }, 20s))
        << "a second of audio after the server came back";

    for (const char* event : {"capture_device_lost", "capture_device_restored"}) {
        std::vector<std::string> sources;
        for (const auto& e : t.shell.events_named(event)) {
            EXPECT_EQ(e.payload["meeting_id"], "m1") << event;
            sources.push_back(e.payload["source"].get<std::string>());
        }
        // The two sources fail and return in no fixed order, so they are sorted before comparing.
        // On PipeWire, where one may come twice, {"microphone", "system", "system"} shrinks to
        // {"microphone", "system"}.
        std::sort(sources.begin(), sources.end());
        // PipeWire comes back with a dummy output before the test's devices
        // are made again: the system sound moves on from it once more.
        if (PulseDaemon::pipewire()) sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
        EXPECT_EQ(sources, (std::vector<std::string>{"microphone", "system"})) << event;
    }
    // Each source has to log its own failure and the device it was reopened on. The attempt number
    // is left open, since it depends on how long the server takes to return.
    EXPECT_TRUE(logs.contains("audio capture · microphone stream failed: ")) << logs.text();
    EXPECT_TRUE(logs.contains("audio capture · system stream failed: ")) << logs.text();
    EXPECT_TRUE(logs.contains("audio capture · microphone reopened on Test microphone (attempt ")) << logs.text();
    EXPECT_TRUE(logs.contains("audio capture · system reopened on Speakers (attempt ")) << logs.text();
    // The stretch in which either source was gone is one gap on the meeting.
    EXPECT_TRUE(t.shell.wait_for("transcript_gap", 1, 5s));
    EXPECT_GT(gap_total_ms(t.shell), 0);

    const auto stopped = recorder.stop_recording_sync(*t.app);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    recorder.wait_for_finalize(std::chrono::steady_clock::now() + 30s);
    EXPECT_TRUE(fake->wait_until([](auto& seen) { return !seen.empty() && seen.back().ended; }));
    const auto connections = fake->connections();
    ASSERT_EQ(connections.size(), 1u) << "the speech connection never noticed";
    EXPECT_TRUE(connections[0].clean_close);
    EXPECT_TRUE(t.shell.events_named("native_panic").empty());
}

// What the service received last, per channel: the tone's frequency (from
// its zero crossings) and its loudness. Stereo 16-bit at 48 kHz.
struct ChannelTail {
    double hz = 0;
    double rms = 0;
};

// Measures the last `frames` frames of the joined audio. With less audio than that both channels
// stay at 0 Hz, which near() doesn't accept for any tone used here, so a waiting test just goes on
// waiting.
std::array<ChannelTail, 2> tail_of(const std::vector<fake_stt::ReceivedConnection>& connections, std::size_t frames) {
    std::string audio;
    for (const auto& c : connections) audio += c.audio();
    std::array<ChannelTail, 2> out{};
    const std::size_t have = audio.size() / 4;
    if (have < frames) return out;
    for (int channel = 0; channel < 2; ++channel) {
        std::size_t crossings = 0;
        double energy = 0;
        std::int16_t previous = 0;
        for (std::size_t i = have - frames; i < have; ++i) {
            std::int16_t sample = 0;
            // Samples are interleaved: frame i starts at byte 4 * i and channel 1 lies 2 bytes
            // further, so frame 10 of channel 1 is at byte 42. The memcpy reads it without relying
            // on alignment.
            std::memcpy(&sample, audio.data() + 4 * i + 2 * channel, sizeof sample);
            // The first sample of the window has no predecessor and can't count as a crossing.
            if (i > have - frames && (sample >= 0) != (previous >= 0)) ++crossings;
            energy += static_cast<double>(sample) * sample;
            previous = sample;
        }
        // A tone crosses zero twice a cycle. 440 Hz over 12000 frames, a quarter of a second,
        // gives about 220 crossings, and 220 / 2 / 0.25 is 440. The loudness is the root of the
        // mean square.
        out[channel] = {crossings / 2.0 / (static_cast<double>(frames) / 48000.0), std::sqrt(energy / frames)};
    }
    return out;
}

// Within 10 percent, bounds excluded: 440 accepts 396 to 484 and 550 accepts 495 to 605. The tones
// used here are far enough apart that none passes for another.
bool near(double hz, double want) { return hz > want * 0.9 && hz < want * 1.1; }

// The microphone's voice on channel 0 and the other side's on channel 1.
bool voices_on_their_channels(const std::vector<fake_stt::ReceivedConnection>& seen, double system_hz,
                              double mic_hz = 440) {
    // Only the last quarter of a second counts, so the answer follows a device change quickly. The
    // loudness floor keeps faint noise that happens to cross zero at the right rate from passing
    // as a voice.
    const auto tail = tail_of(seen, 12000);
    return near(tail[0].hz, mic_hz) && tail[0].rms > 1000 && near(tail[1].hz, system_hz) && tail[1].rms > 1000;
}

// The same measurement as above in words, for failure messages.
std::string tail_text(const std::vector<fake_stt::ReceivedConnection>& seen) {
    const auto tail = tail_of(seen, 12000);
    return fmt::format("microphone {:.0f} Hz rms {:.0f}, system {:.0f} Hz rms {:.0f}", tail[0].hz, tail[0].rms,
                       tail[1].hz, tail[1].rms);
}

std::int64_t gap_total_ms(const testing::FakeShell& shell) {
    // Sums the gaps over however many events reported them, and checks on the way that each
    // belongs to the meeting and doesn't start before it.
    std::int64_t total = 0;
    for (const auto& e : shell.events_named("transcript_gap")) {
        EXPECT_EQ(e.payload["meeting_id"], "m1");
        EXPECT_GE(e.payload["start_ms"].get<std::int64_t>(), 0);
        total += e.payload["duration_ms"].get<std::int64_t>();
    }
    return total;
}

// Unloads the `module` whose arguments hold `name_argument` (say "sink_name=headset").
int unload_module(const std::string& module, const std::string& name_argument) {
    // The space after the name in the awk pattern makes it a whole argument: "sink_name=headset"
    // doesn't match "sink_name=headset_mic_in". The name must therefore not be the module's last
    // argument. With no match xargs -r runs nothing and the result is still 0, so a cleanup may
    // call this for modules that were never loaded.
    return daemon_->run({"sh", "-c",
                         "pactl list modules short | awk '/" + module + "/ && /" + name_argument +
                             " / {print $1}' | xargs -r -n1 pactl unload-module"});
}

int unload_sink_module(const std::string& sink) { return unload_module("module-null-sink", "sink_name=" + sink); }

// A laptop's day: the call's sound moves to another output, or the
// microphone stops delivering for a while, mid-recording. Both voices keep
// reaching the service on their own channels, the page hears of the change,
// and what was lost around it is a gap.
TEST(DeviceChangePulse, BothVoicesKeepTheirChannelsAcrossADeviceChange) {
    // The call plays a 700 Hz voice on the speakers before the change and a
    // 1000 Hz one wherever it plays after; the user's voice is 440 Hz, and
    // 550 Hz into a headset's microphone.
    struct Case {
        const char* name;
        bool headset;          // the change brings a "Headset" sink, which the call moves to
        bool speakers_unload;  // the old default output goes away
        bool suspend_mic;      // the microphone delivers nothing for 3 s
        bool headset_mic;      // a headset's microphone becomes the default input, the old one kept
    } cases[] = {
        {"the speakers unplugged, a headset the default", true, true, false, false},
        {"a headset plugged in, the speakers kept", true, false, false, false},
        {"the microphone suspended for 3 s", false, false, true, false},
        {"a headset's microphone made the default input", false, false, false, true},
    };
    for (const auto& c : cases) {
        // PipeWire keeps a source that has a stream running: it can't be suspended there.
        if (c.suspend_mic && PulseDaemon::pipewire()) continue;
        testing::LogCapture logs(log::Level::debug);
        testing::TrustedFake fake;
        audio::pulse::PulseBackend pulse(daemon_->server());
        transcriber::deepgram::TranscriberOptions options;
        options.service_url = fake->url();
        options.timings = testing::fast_timings();
        Recorder recorder(pulse, options);
        testing::TestApp t(&recorder);
        RECORDING = false;

        const auto voice = testing::tone_file(440, 48000, 1, 60);
        const auto call_before = testing::tone_file(700, 44100, 2, 60);
        const auto call_after = testing::tone_file(1000, 48000, 2, 60);
        const auto headset_voice = testing::tone_file(550, 48000, 1, 60);
        const pid_t player = testing::play(*daemon_, voice, "mic_in", 48000, 1);
        // Players other than the user's voice. The cleanup below holds the vector by reference, so
        // it also ends those added or replaced later in the case.
        std::vector<pid_t> others;
        struct Restore {
            Recorder& recorder;
            App& app;
            std::vector<pid_t>& others;
            // Puts the devices back as the next case expects them, whatever this one changed. The
            // recording stops and the players end first, so neither is moved about while devices
            // come and go.
            ~Restore() {
                if (recorder.current_session_meeting_id()) (void)recorder.stop_recording_sync(app);
                recorder.wait_for_finalize(std::chrono::steady_clock::now() + 20s);
                for (pid_t p : others) PulseDaemon::end(p);
                daemon_->run({"pactl", "suspend-source", "mic", "0"});
                // The speakers come back for the next case, rendering silence as before.
                if (daemon_->run({"sh", "-c", "pactl list sinks short | grep -q '\\sspeakers\\s'"}) != 0) {
                    daemon_->run({"pactl", "load-module", "module-null-sink", "sink_name=speakers", "rate=44100",
                                  "channels=2", "sink_properties=device.description=Speakers"});
                    daemon_->spawn(
                        {"pacat", "--playback", "--raw", "--latency-msec=20", "--device=speakers", "/dev/zero"});
                }
                // The default moves back to the speakers before the headset is unloaded, so the
                // server needn't choose a new one itself.
                daemon_->run({"pactl", "set-default-sink", "speakers"});
                unload_sink_module("headset");
                daemon_->run({"pactl", "set-default-source", "mic"});
                // The remapped source goes before the sink whose monitor it reads.
                unload_module("module-remap-source", "source_name=headset_mic");
                unload_sink_module("headset_mic_in");
            }
        } restore{recorder, *t.app, others};
        // Declared after Restore, so it runs first: the recorder has stopped and the voice has
        // ended before any device is put back.
        const Cleanup cleanup{recorder, *t.app, player};
        // The microphone cases keep the output as it is. The suspended one plays the 1000 Hz voice
        // from the start, so its checks expect that tone before, during and after the suspension.
        others.push_back(c.suspend_mic ? testing::play(*daemon_, call_after, "speakers", 48000, 2)
                                       : testing::play(*daemon_, call_before, "speakers", 44100, 2));

        StartRecordingArgs args;
        args.meeting_id = "m1";
        args.deepgram_token = "tok";
        args.aec_enabled = false;
        const auto started = recorder.start_recording(*t.app, args);
        ASSERT_TRUE(started.ok()) << c.name << ": " << started.error();
        ASSERT_EQ(started.value().channels, 2) << c.name;
        const double before_hz = c.suspend_mic ? 1000 : 700;
        // Both voices must be in place before the change. Otherwise a match afterwards wouldn't
        // show that the recorder had followed it.
        ASSERT_TRUE(fake->wait_until([&](auto& seen) { return voices_on_their_channels(seen, before_hz); }, 20s))
            << c.name << ": " << tail_text(fake->connections());

        if (c.headset) {
            // A sound card's class: the server prefers it to the microphone's
            // null sink when the speakers go.
            ASSERT_EQ(daemon_->run({"pactl", "load-module", "module-null-sink", "sink_name=headset", "rate=48000",
                                    "channels=2",
                                    "sink_properties=\"device.description=Headset device.class=sound "
                                    "device.form_factor=headset\""}),
                      0)
                << c.name;
            // The call follows the new default output; the speakers, if kept, fall silent.
            PulseDaemon::end(others.back());
            // Takes the ended player's place in the vector, so the cleanup doesn't end the same
            // process twice.
            others.back() = testing::play(*daemon_, call_after, "headset", 48000, 2);
            if (c.speakers_unload) {
                ASSERT_EQ(unload_sink_module("speakers"), 0) << c.name;
            }
            ASSERT_EQ(daemon_->run({"pactl", "set-default-sink", "headset"}), 0) << c.name;

            // The 1000 Hz voice plays on the headset only, so hearing it on channel 1 proves that
            // the system sound is captured from there.
            EXPECT_TRUE(fake->wait_until([](auto& seen) { return voices_on_their_channels(seen, 1000); }, 15s))
                << c.name << ": " << tail_text(fake->connections()) << "\n"
                << logs.text();
            EXPECT_TRUE(t.shell.wait_for("capture_device_restored", 1, 5s)) << c.name;
            // The system sound may be reopened more than once on its way, so any one event that
            // names the headset is enough.
            bool named = false;
            for (const auto& e : t.shell.events_named("capture_device_restored"))
                named = named || (e.payload["source"] == "system" && e.payload["device"] == "Headset");
            EXPECT_TRUE(named) << c.name << ": the page hears where system sound comes from now";
            EXPECT_TRUE(t.shell.wait_for("transcript_gap", 1, 5s)) << c.name;
        } else if (c.headset_mic) {
            // A microphone built from two modules: a null sink to play the voice into, and a
            // source that reads the sink's monitor under the name a user would see.
            ASSERT_EQ(daemon_->run({"pactl", "load-module", "module-null-sink", "sink_name=headset_mic_in",
                                    "rate=48000", "channels=1", "sink_properties=device.description=HeadsetMicIn"}),
                      0)
                << c.name;
            ASSERT_EQ(daemon_->run({"pactl", "load-module", "module-remap-source", "source_name=headset_mic",
                                    "master=headset_mic_in.monitor", "channels=1", "channel_map=mono",
                                    "source_properties=\"device.description='Headset microphone'\""}),
                      0)
                << c.name;
            // The headset's voice already plays when its microphone becomes the default, so the
            // recorder finds sound there at once.
            others.push_back(testing::play(*daemon_, headset_voice, "headset_mic_in", 48000, 1));
            ASSERT_EQ(daemon_->run({"pactl", "set-default-source", "headset_mic"}), 0) << c.name;

            // The old microphone still carries its 440 Hz voice, so 550 Hz on channel 0 can only
            // come from the new one. The call stays at 700 Hz on channel 1.
            EXPECT_TRUE(fake->wait_until([](auto& seen) { return voices_on_their_channels(seen, 700, 550); }, 15s))
                << c.name << ": " << tail_text(fake->connections()) << "\n"
                << logs.text();
            EXPECT_TRUE(t.shell.wait_for("capture_device_restored", 1, 5s)) << c.name;
            bool named = false;
            for (const auto& e : t.shell.events_named("capture_device_restored"))
                named = named || (e.payload["source"] == "microphone" && e.payload["device"] == "Headset microphone");
            EXPECT_TRUE(named) << c.name << ": the page hears which microphone records now";
            EXPECT_TRUE(t.shell.wait_for("transcript_gap", 1, 5s)) << c.name;
        } else {
            ASSERT_EQ(daemon_->run({"pactl", "suspend-source", "mic", "1"}), 0) << c.name;
            // While it delivers nothing, the other side still goes out, alone.
            std::this_thread::sleep_for(1s);
            const auto at = audio_bytes(fake->connections());
            EXPECT_TRUE(fake->wait_until(
                [&](auto& seen) {
                    // The microphone's channel must hold exact zeros beside the call's tone, so
                    // the frames keep their stereo layout. A full second of audio has to arrive
                    // within 1.8 s, so the stream can't merely trickle while one source is silent.
                    const auto tail = tail_of(seen, 12000);
                    return audio_bytes(seen) >= at + 48000 * 4 && near(tail[1].hz, 1000) && tail[0].rms == 0;
                },
                1800ms))
                << c.name << ": " << tail_text(fake->connections());
            // The level must fall to zero and not stay at the last voice heard.
            EXPECT_EQ(audio::AUDIO_LEVEL.load(), 0.0f) << c.name;
            EXPECT_TRUE(t.shell.wait_for("capture_device_lost", 1, 3s)) << c.name;
            ASSERT_EQ(daemon_->run({"pactl", "suspend-source", "mic", "0"}), 0) << c.name;
            // The user's voice is back on channel 0 after the resume, and the call has kept its
            // place on channel 1.
            EXPECT_TRUE(fake->wait_until([](auto& seen) { return voices_on_their_channels(seen, 1000); }, 15s))
                << c.name << ": " << tail_text(fake->connections());
            EXPECT_TRUE(t.shell.wait_for("capture_device_restored", 1, 5s)) << c.name;
            EXPECT_TRUE(t.shell.wait_for("transcript_gap", 1, 5s)) << c.name;
            EXPECT_GE(gap_total_ms(t.shell), 2500) << c.name << ": about the 3 s the microphone was away";
            // The system sound ran on throughout, so it must not be reported as lost.
            for (const auto& e : t.shell.events_named("capture_device_lost")) {
                EXPECT_EQ(e.payload["source"], "microphone");
            }
        }
        // Something is always lost around a change, but the sum must stay below 6 s, so that a gap
        // doesn't go on growing once both voices are back.
        const auto gaps = gap_total_ms(t.shell);
        EXPECT_GT(gaps, 0) << c.name;
        EXPECT_LT(gaps, 6000) << c.name;

        const auto stopped = recorder.stop_recording_sync(*t.app);
        ASSERT_TRUE(stopped.ok()) << c.name << ": " << stopped.error();
        recorder.wait_for_finalize(std::chrono::steady_clock::now() + 30s);
        EXPECT_TRUE(t.shell.events_named("native_panic").empty()) << c.name;
    }
}

// Started outside a desktop session: the user's default server is a socket nobody listens on.
TEST(NoSoundServer, TheStartFailureNamesTheSoundServerAndIsLogged) {
    // A path made unique by the process id and never created here, so connecting to it fails.
    const auto dead = std::filesystem::temp_directory_path() / ("pendro-dead-" + std::to_string(getpid()));
    const char* before = std::getenv("PULSE_SERVER");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("PULSE_SERVER", ("unix:" + dead.string()).c_str(), 1);
    struct Restore {
        const std::optional<std::string>& saved;
        // A variable that was unset before is unset again, not left empty.
        ~Restore() { saved ? ::setenv("PULSE_SERVER", saved->c_str(), 1) : ::unsetenv("PULSE_SERVER"); }
    } restore{saved};

    testing::LogCapture logs(log::Level::debug);
    testing::TrustedFake fake;
    // Made without a server address, unlike in the other tests, so the one in PULSE_SERVER
    // applies.
    audio::pulse::PulseBackend pulse;
    transcriber::deepgram::TranscriberOptions options;
    options.service_url = fake->url();
    Recorder recorder(pulse, options);
    testing::TestApp t(&recorder);
    StartRecordingArgs args;
    args.meeting_id = "m1";
    args.deepgram_token = "tok";
    const auto started = recorder.start_recording(*t.app, args);
    ASSERT_FALSE(started.ok());
    // The caller gets the plain sentence. The log has the same sentence followed by a colon and
    // the detail.
    EXPECT_EQ(started.error(), "Couldn't reach the sound server (PulseAudio or PipeWire)");
    EXPECT_TRUE(logs.contains("audio capture · Couldn't reach the sound server (PulseAudio or PipeWire): "))
        << logs.text();
    // A failed start leaves no session behind, and the speech service was never contacted.
    EXPECT_FALSE(recorder.current_session_meeting_id());
    EXPECT_TRUE(fake->connections().empty());
}

}  // namespace
}  // namespace pendro::recording
