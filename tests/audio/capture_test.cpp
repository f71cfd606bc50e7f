/*
 * Follows captured blocks from a scripted device through build_capture_stream to the places they
 * end up: the sample buffer, the level meter and, for loopback at another rate, the resampler.
 * Each test builds a stream, starts it and pushes blocks by hand, so nothing depends on timing or
 * hardware. A push before play() is refused, which makes that order matter. The test and the
 * stream share the buffer, and take_all() shows what the callback stored.
 */
#include "audio/capture.h"
#include "audio/level.h"
#include "support/audio/scripted_backend.h"

#include <gtest/gtest.h>

namespace pendro::audio {
namespace {

using testing::ScriptedBackend;
using testing::ScriptedDeviceSpec;
using Samples = std::vector<std::int16_t>;

// AUDIO_LEVEL is global to the process, so it is cleared on both sides of a test; otherwise a
// level left by one test would be the starting value of the next.
class Capture : public ::testing::Test {
protected:
    void SetUp() override { AUDIO_LEVEL.store(0.0f); }
    void TearDown() override { AUDIO_LEVEL.store(0.0f); }
    ScriptedBackend backend;
};

TEST_F(Capture, RefusesEveryFormatButTheThreeByName) {
    auto device = backend.add({.name = "Mic"});
    // I16, U16 and F32 are left out because they are the accepted ones.
    for (auto format : {SampleFormat::I8, SampleFormat::I32, SampleFormat::I64, SampleFormat::U8, SampleFormat::U32,
                        SampleFormat::U64, SampleFormat::F64}) {
        auto stream = build_capture_stream(*device, {1, 48000}, format, 1, make_sample_buffer(), true, nullptr);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), "unsupported sample format: " + std::string(format_name(format)));
    }
    EXPECT_EQ(device->streams_built(), 0u) << "no stream is built for a refused format";
}

TEST_F(Capture, BuildFailureCarriesTheLibrarysText) {
    auto device = backend.add({.name = "Mic", .build_error = "device busy"});
    auto stream = build_capture_stream(*device, {2, 44100}, SampleFormat::F32, 2, make_sample_buffer(), true, nullptr);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "could not build audio stream: device busy");
}

TEST_F(Capture, MicrophoneStreamConvertsDownMixesAndDrivesTheLevel) {
    auto device = backend.add({.name = "Mic"});
    auto buffer = make_sample_buffer();
    // The channel count goes in twice: in the config the device is opened with, and as the divisor
    // for the down-mix. The flag `true` lets this stream drive the level.
    auto stream = build_capture_stream(*device, {2, 48000}, SampleFormat::U16, 2, buffer, true, nullptr);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(device->last_built());
    EXPECT_EQ(device->last_built()->format, SampleFormat::U16);
    EXPECT_EQ(device->last_built()->config.channels, 2);
    EXPECT_EQ(device->last_built()->config.sample_rate, 48000u);

    // The first frame is -32768 and 32767 once signed, sum -1, which halves to 0. The second is
    // full scale, giving 32767 and a level of 1.0. The fifth sample has no partner and is dropped.
    const std::vector<std::uint16_t> block{0, 65535, 65535, 65535, 32768};
    EXPECT_FALSE(device->push(InputBlock{std::span<const std::uint16_t>(block)})) << "not started yet";
    ASSERT_FALSE(stream.value()->play());
    EXPECT_TRUE(device->push(InputBlock{std::span<const std::uint16_t>(block)}));
    EXPECT_EQ(buffer->take_all(), (Samples{0, 32767}));
    EXPECT_EQ(AUDIO_LEVEL.load(), 1.0f);

    stream.value().reset();
    EXPECT_EQ(device->live_streams(), 0u);
    EXPECT_FALSE(device->push(InputBlock{std::span<const std::uint16_t>(block)})) << "destroyed streams stay silent";
}

TEST_F(Capture, SameRateLoopbackTakesTheIntegerPathAndLeavesTheLevel) {
    auto output = backend.add({.name = "Speakers"});
    auto buffer = make_sample_buffer();
    // A level other than zero reveals both kinds of interference: a decay would leave 0.255, and
    // the full-scale frame would set 1.0.
    AUDIO_LEVEL.store(0.3f);
    auto stream = build_capture_stream(*output, {2, 48000}, SampleFormat::F32, 2, buffer, false, nullptr);
    ASSERT_TRUE(stream);
    ASSERT_FALSE(stream.value()->play());
    const std::vector<float> block{0.5f, 0.5f, 1.0f, 1.0f};
    output->push(InputBlock{std::span<const float>(block)});
    // 0.5 becomes 16384 on this path but 16383 through the resampler, so the value itself tells
    // which path ran.
    EXPECT_EQ(buffer->take_all(), (Samples{16384, 32767}));
    EXPECT_EQ(AUDIO_LEVEL.load(), 0.3f);
}

TEST_F(Capture, LoopbackAtAnotherRateGoesThroughTheResampler) {
    auto output = backend.add({.name = "Speakers"});
    auto buffer = make_sample_buffer();
    auto resampler = std::make_shared<SharedResampler>(48000, 16000);
    auto stream = build_capture_stream(*output, {1, 48000}, SampleFormat::I16, 1, buffer, false, resampler);
    ASSERT_TRUE(stream);
    ASSERT_FALSE(stream.value()->play());
    // Three input samples make one output at 48000 to 16000, so six give two.
    const std::vector<std::int16_t> block{16384, 16384, 16384, 16384, 16384, 16384};
    output->push(InputBlock{std::span<const std::int16_t>(block)});
    // 0.5 × 32767 truncated; the first output interpolates from the initial 0.
    EXPECT_EQ(buffer->take_all(), (Samples{0, 16383}));
    // The last input sample is kept so that the next block can interpolate from it.
    EXPECT_EQ(resampler->resampler.last(), 0.5f);
    EXPECT_EQ(AUDIO_LEVEL.load(), 0.0f);
}

TEST_F(Capture, StreamErrorsGoToStandardErrorAndTheStreamGoesOn) {
    auto device = backend.add({.name = "Mic"});
    auto buffer = make_sample_buffer();
    auto stream = build_capture_stream(*device, {1, 16000}, SampleFormat::I16, 1, buffer, true, nullptr);
    ASSERT_TRUE(stream);
    ASSERT_FALSE(stream.value()->play());
    // Preset so that an error handler touching the meter would show.
    AUDIO_LEVEL.store(0.5f);
    ::testing::internal::CaptureStderr();
    device->fail("device unplugged");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio stream error: device unplugged\n");
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(AUDIO_LEVEL.load(), 0.5f);
    const std::vector<std::int16_t> block{1, 2};
    EXPECT_TRUE(device->push(InputBlock{std::span<const std::int16_t>(block)}));
    EXPECT_EQ(buffer->size(), 2u);
}

}  // namespace
}  // namespace pendro::audio
