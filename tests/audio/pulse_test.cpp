// Against a private PulseAudio daemon: real devices, real streams, no hardware.

#include "audio/capture.h"
#include "audio/devices.h"
#include "audio/level.h"
#include "audio/pulse/pulse_backend.h"
#include "support/audio/pulse_daemon.h"
#include "support/audio/tone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace pendro::audio {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;

// Started before the first test, stopped after the last.
PulseDaemon* const& daemon_ = testing::shared_pulse_daemon();

using testing::tone_file;
using testing::ToneFile;

// Returns the player's process id; the caller stops it with PulseDaemon::end.
pid_t play(const ToneFile& tone, const std::string& sink, std::uint32_t rate, int channels) {
    return testing::play(*daemon_, tone, sink, rate, channels);
}

// Waits (bounded) until the buffer holds `count` samples after the first
// loud one, and returns those.
std::vector<std::int16_t> collect_tone(const SampleBuffer& buffer, std::size_t count) {
    // Gathers everything taken so far, because take_all() empties the buffer and one round may
    // bring only part of the tone.
    std::vector<std::int16_t> seen;
    const auto limit = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < limit) {
        auto more = buffer->take_all();
        seen.insert(seen.end(), more.begin(), more.end());
        // Skips the silence captured before the player is heard. The search starts over each
        // round, as the insert may have moved the samples and invalidated older iterators.
        // std::abs works on int here, so -32768 is handled too.
        auto loud = std::find_if(seen.begin(), seen.end(), [](std::int16_t s) { return std::abs(s) > 3000; });
        if (loud != seen.end() && static_cast<std::size_t>(seen.end() - loud) >= count)
            return {loud, loud + static_cast<std::ptrdiff_t>(count)};
        std::this_thread::sleep_for(20ms);
    }
    // Empty means the time ran out; callers compare the size to tell.
    return {};
}

// From upward zero crossings.
double frequency(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    // -1 marks that no crossing was seen yet, since 0 could be mistaken for an index.
    int first = -1, last = -1, crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    // A single crossing bounds no period, and the division below would be by zero.
    if (crossings < 2) return 0;
    // n crossings enclose n - 1 periods. A 1000 Hz tone at 48000 Hz crosses every 48 samples, so
    // 500 crossings span 499 × 48 samples and give 1000. Measuring from first to last crossing
    // keeps partial periods at the ends out of the result.
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

TEST(Pulse, DefaultDevicesAndTheirConfigurations) {
    pulse::PulseBackend backend(daemon_->server());
    auto mic = backend.default_input_device();
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->name().value(), "Test microphone");
    auto in = mic->default_input_config();
    ASSERT_TRUE(in);
    EXPECT_EQ(in.value().channels, 1);
    EXPECT_EQ(in.value().sample_rate, 48000u);
    EXPECT_EQ(in.value().format, SampleFormat::I16);
    // A source has no output side, so asking for one is an error and not an empty configuration.
    EXPECT_FALSE(mic->default_output_config());

    auto speakers = backend.default_output_device();
    ASSERT_TRUE(speakers);
    auto out = speakers->default_output_config();
    ASSERT_TRUE(out);
    EXPECT_EQ(out.value().channels, 2);
    EXPECT_EQ(out.value().sample_rate, 44100u);
}

TEST(Pulse, DeviceListHasTheSourcesWithoutMonitors) {
    pulse::PulseBackend backend(daemon_->server());
    auto listed = list_audio_devices(backend);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::pair<std::string, bool>> rows;
    for (auto& d : listed.value()) rows.emplace_back(d.name, d.is_default);
    // PulseAudio gives each sink a monitor source that repeats its output. Those would show up as
    // extra rows if they were not filtered out.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"Test microphone", true}, {"Spare input", false}}));
}

TEST(Pulse, MicProbeIsAuthorized) {
    pulse::PulseBackend backend(daemon_->server());
    BackendAudioDevices devices(backend);
    // Nothing is playing into the microphone for this test; silent blocks are enough for the
    // probe.
    auto answer = devices.probe_mic();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value(), "authorized");
}

TEST(Pulse, NoServerMeansNoDevicesAndADeniedProbe) {
    // Constructing the backend with an unreachable server is not itself a failure. The absence
    // shows in the calls: no devices, an error from the listing and a denied probe.
    pulse::PulseBackend backend("unix:/nonexistent/pendro/native");
    EXPECT_FALSE(backend.default_input_device());
    EXPECT_FALSE(backend.default_output_device());
    auto listed = list_audio_devices(backend);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().starts_with("could not list devices: ")) << listed.error();
    EXPECT_FALSE(probe_default_mic(backend));
}

TEST(Pulse, SystemSoundIsCapturedAndResampledToTheMicrophoneRate) {
    pulse::PulseBackend backend(daemon_->server());
    auto mic_config = backend.default_input_device()->default_input_config().value();
    auto speakers = backend.default_output_device();
    ASSERT_TRUE(speakers);
    auto out = speakers->default_output_config().value();
    // With equal rates the pitch check at the end would pass without any resampling.
    ASSERT_NE(out.sample_rate, mic_config.sample_rate);

    auto buffer = make_sample_buffer();
    auto resampler = std::make_shared<SharedResampler>(out.sample_rate, mic_config.sample_rate);
    // The speakers are opened for capture, which makes this a loopback stream. It is stereo and is
    // mixed to mono before the samples reach the buffer, so the crossings are counted on one
    // channel.
    auto stream = build_capture_stream(*speakers, {out.channels, out.sample_rate}, out.format, out.channels, buffer,
                                       false, resampler);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_FALSE(stream.value()->play());

    const auto file = tone_file(1000, 44100, 2, 4);
    const pid_t player = play(file, "speakers", 44100, 2);
    // Half a second at the microphone's 48000 Hz, about 500 periods of the tone.
    const auto tone = collect_tone(buffer, 24000);
    // Stopped before the assertion, because a failing ASSERT leaves the function at once and the
    // player would go on into later tests.
    PulseDaemon::end(player);
    ASSERT_EQ(tone.size(), 24000u) << "no tone reached the system buffer";
    // At 48 kHz the 1 kHz tone keeps its pitch; unresampled it would read 1088 Hz.
    EXPECT_NEAR(frequency(tone, mic_config.sample_rate), 1000.0, 10.0);
}

TEST(Pulse, MicrophoneIsCapturedWithItsLevel) {
    // Starts from zero so that the level read below can only come from this stream.
    AUDIO_LEVEL.store(0.0f);
    pulse::PulseBackend backend(daemon_->server());
    auto mic = backend.default_input_device();
    ASSERT_TRUE(mic);
    auto config = mic->default_input_config().value();
    auto buffer = make_sample_buffer();
    auto stream = build_capture_stream(*mic, {config.channels, config.sample_rate}, config.format, config.channels,
                                       buffer, true, nullptr);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_FALSE(stream.value()->play());

    const auto file = tone_file(440, 48000, 1, 4);
    const pid_t player = play(file, "mic_in", 48000, 1);
    const auto tone = collect_tone(buffer, 24000);
    // While the tone still plays the meter sits near its peak, 12000 / 32767,
    // decaying between blocks; the highest reading of a few shows the peak.
    float level = 0.0f;
    // The readings must be taken before the player is stopped, as the meter falls with each quiet
    // block. Twenty readings 5 ms apart span about 100 ms.
    for (int i = 0; i < 20; ++i) {
        level = std::max(level, AUDIO_LEVEL.load());
        std::this_thread::sleep_for(5ms);
    }
    PulseDaemon::end(player);
    ASSERT_EQ(tone.size(), 24000u) << "no tone reached the microphone buffer";
    EXPECT_NEAR(frequency(tone, config.sample_rate), 440.0, 5.0);
    // The peak is about 0.366, and one decay step leaves about 0.311, so the bound still holds for
    // a reading taken one quiet block late.
    EXPECT_GT(level, 0.3f);
    EXPECT_LE(level, 12000.0f / 32767.0f + 0.01f);
    // The stream goes first; a block arriving after the reset would raise the level again.
    stream.value().reset();
    AUDIO_LEVEL.store(0.0f);
}

TEST(Pulse, EveryCapturedFormatDeliversTheSameTone) {
    pulse::PulseBackend backend(daemon_->server());
    auto mic = backend.default_input_device();
    ASSERT_TRUE(mic);
    const auto file = tone_file(440, 48000, 1, 6);
    // One player feeds all three formats. Each pass opens its own stream and buffer on the tone
    // that is already sounding.
    const pid_t player = play(file, "mic_in", 48000, 1);
    for (auto format : {SampleFormat::I16, SampleFormat::U16, SampleFormat::F32}) {
        SCOPED_TRACE(std::string(format_name(format)));
        auto buffer = make_sample_buffer();
        // Two channels are requested from a source whose default is one, so the down-mix runs as
        // well and must return the same pitch.
        auto stream = build_capture_stream(*mic, {2, 48000}, format, 2, buffer, false, nullptr);
        ASSERT_TRUE(stream) << stream.error();
        ASSERT_FALSE(stream.value()->play());
        // A fifth of a second at 48000 Hz, about 88 periods of 440 Hz.
        const auto tone = collect_tone(buffer, 9600);
        ASSERT_EQ(tone.size(), 9600u);
        EXPECT_NEAR(frequency(tone, 48000), 440.0, 5.0);
    }
    PulseDaemon::end(player);
}

}  // namespace
}  // namespace pendro::audio
