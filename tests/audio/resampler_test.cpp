/*
 * Checks linear resampling of mono float audio into 16-bit samples, and the loopback path built
 * around it. A resampler carries two values from block to block: the last input sample and the
 * position of the next read, counted in input samples from that one. The tests feed blocks and
 * compare both the output and this carried state, since an error there only shows up at the next
 * block's edge. Later tests cover when a loopback resampler is made, the mix to mono, and the push
 * into a shared buffer.
 */
#include "audio/resampler.h"
#include "base/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace pendro::audio {
namespace {

using Samples = std::vector<std::int16_t>;
using Floats = std::vector<float>;

// A rate of 0 on either side gives a step of 1.0, so there is no division by zero and no step of
// zero that would never move forward.
TEST(LinearResampler, StepIsOutputRateOverMicRate) {
    EXPECT_DOUBLE_EQ(LinearResampler(48000, 16000).step(), 3.0);
    EXPECT_DOUBLE_EQ(LinearResampler(44100, 48000).step(), 0.91875);
    EXPECT_DOUBLE_EQ(LinearResampler(0, 48000).step(), 1.0);
    EXPECT_DOUBLE_EQ(LinearResampler(48000, 0).step(), 1.0);
}

// Each row runs on the same resampler as the rows before it.
struct Step {
    Floats input;
    Samples output;
    // Position 0 means `last` itself, and 1 the first sample of the next block.
    double position;
    float last;
};

// State builds up over the loop, so one wrong block can fail the blocks after it too; the first
// trace printed is the one to look at.
void run(LinearResampler r, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(r.resample(steps[i].input), steps[i].output);
        EXPECT_DOUBLE_EQ(r.position(), steps[i].position);
        EXPECT_EQ(r.last(), steps[i].last);
    }
}

// With `last` at 0 the first block reads as 0, 0.3, 0.6, 0.9 and so on. Positions 0 and 3 give 0
// and 0.9 * 32767 = 29490.3, cut to 29490; position 6 less the 6 samples used leaves 0. The second
// block ends at 6 - 4 = 2.
TEST(LinearResampler, FortyEightToSixteen) {
    run(LinearResampler(48000, 16000), {
                                           {{0.3f, 0.6f, 0.9f, 0.6f, 0.3f, 0.0f}, {0, 29490}, 0.0, 0.0f},
                                           {{0.5f, 0.5f, 0.5f, 0.5f}, {0, 16383}, 2.0, 0.5f},
                                       });
}

// A block may yield nothing. The first leaves position 3 - 1 = 2, which lies past the single
// sample of the second, so that one only lowers it to 1. The third then reads its first sample,
// -1.0.
TEST(LinearResampler, BlocksShorterThanTheStep) {
    run(LinearResampler(48000, 16000), {
                                           {{-1.0f}, {0}, 2.0, -1.0f},
                                           {{-1.0f}, {}, 1.0, -1.0f},
                                           {{-1.0f, 1.0f}, {-32767}, 2.0, 1.0f},
                                       });
}

TEST(LinearResampler, SixteenToFortyEight) {
    LinearResampler r(16000, 48000);
    // Six additions of a third round to just under 2 in double arithmetic, so a seventh sample,
    // 0.6 * 32767 = 19660, still belongs to this block. For the same reason the position is
    // checked by range, not by exact value.
    EXPECT_EQ(r.resample(Floats{0.3f, 0.6f}), (Samples{0, 3276, 6553, 9830, 13106, 16383, 19660}));
    EXPECT_EQ(r.last(), 0.6f);
    EXPECT_GE(r.position(), 0.0);
    EXPECT_LT(r.position(), r.step());
}

TEST(LinearResampler, EmptyBlockLeavesTheStateAlone) {
    // Three samples at a step of 0.91875 leave a position of about 0.675, so a reset to zero by
    // the empty block would be noticed.
    LinearResampler r(44100, 48000);
    (void)r.resample(Floats{0.25f, 0.5f, 0.75f});
    const double position = r.position();
    EXPECT_TRUE(r.resample(Floats{}).empty());
    EXPECT_EQ(r.position(), position);
    EXPECT_EQ(r.last(), 0.75f);
}

TEST(LinearResampler, ClampsAndZeroesNotANumber) {
    // At equal rates each read lands exactly on a sample, yet the 1.0 before the NaN still gives
    // 0, because the next sample takes part in the interpolation even with no weight.
    LinearResampler r(48000, 48000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Output follows the input one sample late: the first is the initial last
    // (0). A NaN on either side of an interpolation gives 0.
    EXPECT_EQ(r.resample(Floats{2.0f, -2.0f, 1.0f, nan, 1.0f, 0.0f}), (Samples{0, 32767, -32767, 0, 0, 32767}));
}

TEST(LinearResampler, KeepsPositionBelowStepOverManyBlocks) {
    LinearResampler r(44100, 48000);
    std::size_t in = 0, out = 0;
    // 441 samples at this step make 480 outputs, so rounding in the position has a thousand block
    // edges at which to add up.
    Floats block(441, 0.1f);
    for (int i = 0; i < 1000; ++i) {
        out += r.resample(block).size();
        in += block.size();
        ASSERT_GE(r.position(), 0.0);
        ASSERT_LT(r.position(), r.step());
    }
    // 441000 input samples at 44.1 kHz are 10 s: 480000 at 48 kHz, give or take one.
    EXPECT_NEAR(static_cast<double>(out), in / r.step(), 1.0);
}

TEST(LoopbackResampler, OnlyForDifferentRatesAndAnnounced) {
    struct Case {
        std::uint32_t output, mic;
        const char* line;  // null: no resampler, no line
    };
    const Case cases[] = {
        {48000, 48000, nullptr},
        {44100, 48000, "[pendro_lib::audio][INFO] loopback resampling system audio 44100Hz -> 48000Hz\n"},
        {48000, 16000, "[pendro_lib::audio][INFO] loopback resampling system audio 48000Hz -> 16000Hz\n"},
    };
    for (const auto& c : cases) {
        std::FILE* console = std::tmpfile();
        // The logger is one shared instance, so each case points it at its own temporary file and
        // then back at stdout before that file is closed.
        log::Logger::instance().configure(log::default_filter(), std::nullopt, console);
        auto resampler = loopback_resampler(c.output, c.mic);
        log::Logger::instance().configure(log::default_filter(), std::nullopt, stdout);
        std::rewind(console);
        char text[256] = {};
        const auto n = std::fread(text, 1, sizeof text - 1, console);
        std::fclose(console);
        const std::string logged(text, n);
        if (!c.line) {
            EXPECT_FALSE(resampler);
            EXPECT_EQ(logged, "");
        } else {
            ASSERT_TRUE(resampler);
            EXPECT_DOUBLE_EQ(resampler->resampler.step(), static_cast<double>(c.output) / c.mic);
            EXPECT_EQ(resampler->resampler.position(), 0.0);
            // Only the end is compared, because the line starts with the date and time.
            EXPECT_TRUE(logged.ends_with(c.line)) << logged;
        }
    }
}

TEST(LoopbackMix, FloatDownMixPerFormat) {
    EXPECT_EQ(mix_to_mono_f32(InputBlock{std::span<const float>(Floats{0.5f, -0.5f})}, 2), (Floats{0.0f}));
    const std::vector<std::int16_t> i16{16384, 16384, -32768, -32768};
    EXPECT_EQ(mix_to_mono_f32(InputBlock{std::span<const std::int16_t>(i16)}, 2), (Floats{0.5f, -1.0f}));
    // Unsigned samples are centred on 32768: 0 becomes -1.0 and 65535 becomes 32767/32768.
    const std::vector<std::uint16_t> u16{32768, 0, 65535};
    EXPECT_EQ(mix_to_mono_f32(InputBlock{std::span<const std::uint16_t>(u16)}, 1),
              (Floats{0.0f, -1.0f, 32767.0f / 32768.0f}));
    // No clamping or scaling of floats on this path.
    EXPECT_EQ(mix_to_mono_f32(InputBlock{std::span<const float>(Floats{3.0f, 1.0f, 7.0f})}, 3), (Floats{11.0f / 3.0f}));
    // One sample is not a whole stereo frame, so it is dropped.
    EXPECT_TRUE(mix_to_mono_f32(InputBlock{std::span<const float>(Floats{0.5f})}, 2).empty());
}

TEST(LoopbackPath, ResamplesIntoTheBufferAndLeavesEmptyBlocksAlone) {
    auto buffer = make_sample_buffer();
    SharedResampler shared(48000, 16000);
    const Floats stereo{0.3f, 0.3f, 0.6f, 0.6f, 0.9f, 0.9f, 0.6f, 0.6f, 0.3f, 0.3f, 0.0f, 0.0f};
    push_loopback_samples(InputBlock{std::span<const float>(stereo)}, 2, buffer, shared);
    EXPECT_EQ(buffer->take_all(), (Samples{0, 29490}));

    // Half a frame mixes down to nothing. Had 0.7 got through, `last` would no longer be 0.
    push_loopback_samples(InputBlock{std::span<const float>(Floats{0.7f})}, 2, buffer, shared);
    push_loopback_samples(InputBlock{std::span<const float>(Floats{})}, 2, buffer, shared);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(shared.resampler.position(), 0.0);
    EXPECT_EQ(shared.resampler.last(), 0.0f);
}

}  // namespace
}  // namespace pendro::audio
