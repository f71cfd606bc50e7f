/*
 * Fixes the arithmetic that turns a device block into signed 16-bit mono, and then what
 * push_mic_samples does with the result: append it to the buffer and, if asked, move the level.
 * The conversion tests call the mixer directly, while the level tests go through the push and
 * depend on the order of blocks, because each level starts from the one before. The wording of the
 * audio errors is checked at the end.
 */
#include "audio/audio_error.h"
#include "audio/convert.h"
#include "audio/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pendro::audio {
namespace {

using Samples = std::vector<std::int16_t>;

// The span only views the block, which is a by-value parameter and so lives until the mixed copy
// is returned. Callers name T because a braced list gives nothing to deduce it from.
template <class T>
Samples mono(std::vector<T> block, std::uint16_t channels) {
    return mix_to_mono_i16(InputBlock{std::span<const T>(block)}, channels);
}

TEST(Conversion, EachFormatToSigned16) {
    EXPECT_EQ(mono<std::int16_t>({-32768, -1, 0, 32767}, 1), (Samples{-32768, -1, 0, 32767}));
    // Unsigned samples are centred on 32768, which maps to 0.
    EXPECT_EQ(mono<std::uint16_t>({0, 32768, 65535}, 1), (Samples{-32768, 0, 32767}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The results fit scaling by 32768, truncating toward zero and clamping: 0.99999 gives about
    // 32767.67 and so 32767, while 0.000029 gives about 0.95 and so 0. NaN becomes silence.
    EXPECT_EQ(mono<float>({1.0f, 1.5f, 0.99999f, -1.0f, -2.0f, 0.5f, 0.0000290f, -0.0000290f, nan}, 1),
              (Samples{32767, 32767, 32767, -32768, -32768, 16384, 0, 0, 0}));
    // Channel count 0 reads like mono.
    EXPECT_EQ(mono<std::int16_t>({5, -5}, 0), (Samples{5, -5}));
}

TEST(Conversion, DownMixTruncatesTowardZeroAndDropsIncompleteFrames) {
    struct Case {
        const char* what;
        Samples got;
        Samples want;
    };
    // (-3, 0) tells division from an arithmetic shift, which would give -2. The full-scale pairs
    // need a sum wider than 16 bits: 32767 + 32767 is 65534. For U16 (0, 65535) the signed sum is
    // -1, which halves to 0.
    const Case cases[] = {
        {"I16 (-3, 0)", mono<std::int16_t>({-3, 0}, 2), {-1}},
        {"I16 (-1, 0)", mono<std::int16_t>({-1, 0}, 2), {0}},
        {"I16 (3, 0)", mono<std::int16_t>({3, 0}, 2), {1}},
        {"U16 (0, 65535)", mono<std::uint16_t>({0, 65535}, 2), {0}},
        {"I16 full scale stereo", mono<std::int16_t>({32767, 32767, -32768, -32768}, 2), {32767, -32768}},
        {"F32 (1.0, -1.0)", mono<float>({1.0f, -1.0f}, 2), {0}},
        {"stereo block of 5", mono<std::int16_t>({2, 4, 6, 8, 100}, 2), {3, 7}},
        {"stereo block of 1", mono<std::int16_t>({100}, 2), {}},
        {"three channels", mono<std::int16_t>({3, 3, 4, -9, 0, 0}, 3), {3, -3}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

class Level : public ::testing::Test {
protected:
    void SetUp() override { AUDIO_LEVEL.store(0.0f); }
    void TearDown() override { AUDIO_LEVEL.store(0.0f); }
};

TEST_F(Level, PeakThenDecayPerBlock) {
    auto buffer = make_sample_buffer();
    // -32768 counts as 32767, so the level reaches exactly 1.0 and does not pass it.
    const std::vector<std::int16_t> loud{-32768, 100};
    push_mic_samples(InputBlock{std::span<const std::int16_t>(loud)}, 1, buffer, true);
    EXPECT_EQ(AUDIO_LEVEL.load(), 1.0f);

    const std::vector<std::int16_t> silence(480, 0);
    push_mic_samples(InputBlock{std::span<const std::int16_t>(silence)}, 1, buffer, true);
    // The decay is a factor of 0.85 for each block, whatever its length, so block size sets how
    // fast the meter falls.
    EXPECT_FLOAT_EQ(AUDIO_LEVEL.load(), 0.85f);
    push_mic_samples(InputBlock{std::span<const std::int16_t>(silence)}, 1, buffer, true);
    EXPECT_FLOAT_EQ(AUDIO_LEVEL.load(), 0.7225f);

    // A louder block wins over the decayed value.
    const std::vector<std::int16_t> half{16384, -16383};
    push_mic_samples(InputBlock{std::span<const std::int16_t>(half)}, 1, buffer, true);
    // The new level is the larger of block peak and decayed level. Here the peak is about 0.500
    // and the decayed level about 0.614, so 0.614 stands.
    EXPECT_FLOAT_EQ(AUDIO_LEVEL.load(), std::max(16384.0f / 32767.0f, 0.85f * 0.7225f));
    EXPECT_EQ(buffer->size(), 2u + 480u + 480u + 2u);
}

TEST_F(Level, ABlockWithNoMonoSampleDecaysAndAppendsNothing) {
    auto buffer = make_sample_buffer();
    AUDIO_LEVEL.store(0.5f);
    const std::vector<std::int16_t> one{1000};
    // One sample cannot fill a stereo frame. The block still counts as a silent one for the meter:
    // 0.5 × 0.85 is 0.425.
    push_mic_samples(InputBlock{std::span<const std::int16_t>(one)}, 2, buffer, true);
    EXPECT_FLOAT_EQ(AUDIO_LEVEL.load(), 0.425f);
    EXPECT_EQ(buffer->size(), 0u);
}

TEST_F(Level, WithoutTheLevelFlagTheMeterIsUntouched) {
    auto buffer = make_sample_buffer();
    AUDIO_LEVEL.store(0.25f);
    // Full scale, so a meter that was updated by mistake would jump to 1.0.
    const std::vector<float> loud{1.0f, -1.0f, 0.5f};
    push_mic_samples(InputBlock{std::span<const float>(loud)}, 1, buffer, false);
    EXPECT_EQ(AUDIO_LEVEL.load(), 0.25f);
    EXPECT_EQ(buffer->take_all(), (Samples{32767, -32768, 16384}));
}

TEST(SampleBuffer, CapKeepsTheNewest144000) {
    auto buffer = make_sample_buffer();
    // Ten short of the cap: the 20 samples pushed next make 144010, and ten must go.
    std::vector<std::int16_t> first(143'990);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::int16_t>(i % 1000);
    buffer->append(first);
    const std::vector<std::int16_t> more(20, 7);
    push_mic_samples(InputBlock{std::span<const std::int16_t>(more)}, 1, buffer, false);
    auto all = buffer->take_all();
    ASSERT_EQ(all.size(), kSampleBufferCap);
    EXPECT_EQ(all.front(), first[10]) << "the 10 oldest are gone";
    EXPECT_EQ(all.back(), 7);
    EXPECT_EQ(buffer->size(), 0u);
}

TEST(AudioErrorText, KindsAndTheirTexts) {
    // Kinds built with a detail append it after a colon; the others have a fixed text.
    const std::pair<AudioError, const char*> cases[] = {
        {AudioError(AudioErrorKind::NoInputDevice), "no input device available"},
        {AudioError(AudioErrorKind::QueryConfig, "gone"), "could not query audio device config: gone"},
        {AudioError(AudioErrorKind::BuildStream, "busy"), "could not build audio stream: busy"},
        {AudioError(AudioErrorKind::PlayStream, "denied"), "could not start audio stream: denied"},
        {AudioError(AudioErrorKind::AlreadyRecording), "recording is already in progress"},
        {AudioError(AudioErrorKind::NotRecording), "no recording in progress"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

}  // namespace
}  // namespace pendro::audio
