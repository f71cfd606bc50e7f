/*
 * Checks a detector that spends its first 40 chunks on calibration, derives a threshold from their
 * median level, then decides chunk by chunk what to forward. Two tests call median_level and
 * channel_rms directly; the rest drive a Vad through process_frame and read back its state, levels
 * and counters. A Vad carries state between calls, so the order of chunks inside a test matters.
 * Constant chunks keep the expected numbers simple, since the RMS of a constant signal is its
 * absolute value.
 */
#include "vad/vad.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace pendro::vad {
namespace {

std::vector<std::int16_t> constant(std::size_t n, std::int16_t value) { return std::vector<std::int16_t>(n, value); }

// Calibrates with 40 mono chunks whose levels are `levels` (each chunk a constant).
void calibrate(Vad& vad, const std::vector<std::int16_t>& levels) {
    // ASSERT_ macros return from this helper only, so after a failure here the calling test still
    // runs on.
    ASSERT_EQ(levels.size(), kCalibrationChunks);
    for (auto level : levels) ASSERT_TRUE(vad.process_frame(constant(160, level)));
}

TEST(MedianLevel, ElementAtHalfOfTheSortedList) {
    struct Case {
        std::vector<std::int32_t> levels;
        std::int32_t median;
    } cases[] = {
        {{}, 0},           {{7}, 7}, {{3, 1}, 3},  // position 1 of [1, 3]
        {{5, 1, 4}, 4},                            // position 1 of [1, 4, 5]
        {{9, 2, 7, 4}, 7},                         // position 2 of [2, 4, 7, 9]
    };
    for (const auto& c : cases) EXPECT_EQ(median_level(c.levels), c.median);

    // Position 40 / 2 = 20 holds 21 once sorted. The descending input matters: without sorting,
    // the same position would give 20.
    std::vector<std::int32_t> forty;
    for (int i = 40; i >= 1; --i) forty.push_back(i);
    EXPECT_EQ(median_level(forty), 21);  // the 21st smallest
}

TEST(ChannelRms, TruncatesTheMeanBeforeTheRoot) {
    struct Case {
        std::vector<std::int16_t> samples;
        // Wider than a sample because the RMS of -32768 is 32768, one past the int16_t maximum.
        // The two squares also sum to 2^31, too large for a signed 32-bit total.
        std::int32_t rms;
    } cases[] = {
        {constant(100, 1000), 1000},
        {{3, -3, 3, -3}, 3},
        {{1, 2}, 1},  // mean of squares 2.5 -> 2 -> 1.41 -> 1
        {{-32768, -32768}, 32768},
        {{}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_rms(c.samples, 0, 1), c.rms);
}

TEST(Vad, CalibrationThresholdIsFourTimesTheMedianClamped) {
    struct Case {
        std::int16_t median;
        std::int32_t threshold;
    } cases[] = {{10, 50}, {12, 50}, {13, 52}, {30, 120}, {124, 496}, {125, 500}, {200, 500}, {0, 50}};
    // Four times 12 is 48, raised to 50; 13 gives 52 and stays; 200 gives 800, cut to 500.
    for (const auto& c : cases) {
        // Capturing has to start before calibration, which is when the line is logged.
        testing::LogCapture logs;
        Vad vad(1);
        // 20 chunks below the median, the median at position 20, 19 above.
        std::vector<std::int16_t> levels(20, 0);
        levels.push_back(c.median);
        levels.insert(levels.end(), 19, 30000);
        calibrate(vad, levels);
        EXPECT_FALSE(vad.calibrating());
        EXPECT_EQ(vad.threshold(), c.threshold) << "median " << c.median;
        EXPECT_EQ(vad.state(), VadState::silence);
        const auto line = logs.matching("vad · calibration done");
        ASSERT_EQ(line.size(), 1u);
        EXPECT_NE(
            line[0].find("[pendro_lib::vad][INFO] vad · calibration done: median_rms=" + std::to_string(c.median) +
                         " threshold=" + std::to_string(c.threshold) + " (samples=40)"),
            std::string::npos)
            << line[0];
    }
}

TEST(Vad, EveryCalibrationChunkIsForwardedAndTheFortyFirstIsJudged) {
    Vad vad(1);
    for (std::uint32_t i = 0; i < kCalibrationChunks; ++i) {
        EXPECT_TRUE(vad.calibrating());
        EXPECT_TRUE(vad.process_frame(constant(160, 0))) << i;
    }
    EXPECT_FALSE(vad.calibrating());
    EXPECT_EQ(vad.threshold(), 50);
    // Judged from silence, so no hangover can carry this chunk through.
    EXPECT_FALSE(vad.process_frame(constant(160, 49)));
    EXPECT_TRUE(vad.process_frame(constant(160, 50)));  // equal to the threshold is voiced
    EXPECT_EQ(vad.state(), VadState::speech);
}

TEST(Vad, HangoverForwardsSevenQuietChunksAfterSpeech) {
    Vad vad(1);
    calibrate(vad, std::vector<std::int16_t>(40, 25));  // threshold 100
    ASSERT_EQ(vad.threshold(), 100);
    const auto loud = constant(160, 1000);
    const auto quiet = constant(160, 10);

    struct Step {
        const std::vector<std::int16_t>* chunk;
        // What the call returns, while the next two fields are read after it. They part on quiet
        // chunk 7, which is still forwarded although the state is already silence.
        bool forwarded;
        VadState state;
        std::uint32_t left;
    } steps[] = {
        {&quiet, false, VadState::silence, 0}, {&loud, true, VadState::speech, 0},
        {&loud, true, VadState::speech, 0},    {&quiet, true, VadState::hangover, 6},  // quiet 1
        {&quiet, true, VadState::hangover, 5}, {&quiet, true, VadState::hangover, 4},
        {&loud, true, VadState::speech, 0},     // back to speech
        {&quiet, true, VadState::hangover, 6},  // the countdown starts again
        {&quiet, true, VadState::hangover, 5}, {&quiet, true, VadState::hangover, 4},
        {&quiet, true, VadState::hangover, 3}, {&quiet, true, VadState::hangover, 2},
        {&quiet, true, VadState::hangover, 1}, {&quiet, true, VadState::silence, 0},  // quiet 7
        {&quiet, false, VadState::silence, 0},                                        // quiet 8 is held back
        {&quiet, false, VadState::silence, 0},
    };
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(vad.process_frame(*s.chunk), s.forwarded) << "step " << i;
        EXPECT_EQ(vad.state(), s.state) << "step " << i;
        EXPECT_EQ(vad.hangover_left(), s.left) << "step " << i;
        ++i;
    }
}

TEST(Vad, CountsAddUp) {
    Vad vad(1);
    calibrate(vad, std::vector<std::int16_t>(40, 25));
    // The quiet chunks must come before the loud one; after it, hangover would forward them and
    // change the counts.
    vad.process_frame(constant(100, 0));   // held back
    vad.process_frame(constant(30, 0));    // held back
    vad.process_frame(constant(10, 500));  // forwarded
    EXPECT_EQ(vad.frames(), 43u);
    EXPECT_EQ(vad.forwarded(), 41u);
    // Two bytes per 16-bit sample: 130 held-back samples make 260 bytes.
    EXPECT_EQ(vad.bytes_filtered(), 2u * (100 + 30));
    EXPECT_EQ(vad.frames(), vad.forwarded() + 2);
}

TEST(Vad, StereoSplitsEvenAndOddPositions) {
    Vad vad(2);
    // Five samples: microphone 3, 3, 3 at 0, 2, 4; system 40, 40 at 1, 3.
    vad.process_frame(std::vector<std::int16_t>{3, 40, -3, -40, 3});
    // Each channel is averaged over its own sample count: 27 / 3 = 9 gives 3, and 3200 / 2 = 1600
    // gives 40.
    EXPECT_EQ(vad.last_mic_rms(), 3);
    EXPECT_EQ(vad.last_sys_rms(), 40);
    vad.process_frame(std::vector<std::int16_t>{100, 0});
    EXPECT_EQ(vad.last_mic_rms(), 100);
    EXPECT_EQ(vad.last_sys_rms(), 0);
    EXPECT_EQ(vad.peak_mic_rms(), 100);
    EXPECT_EQ(vad.peak_sys_rms(), 40);
    // An empty chunk sets the last levels to 0 instead of leaving the 100 from the chunk before.
    vad.process_frame({});
    EXPECT_EQ(vad.last_mic_rms(), 0);
    EXPECT_EQ(vad.last_sys_rms(), 0);
}

TEST(Vad, StereoLevelIsTheLouderChannel) {
    Vad vad(2);
    std::vector<std::int16_t> quiet_mic_loud_sys;
    for (int i = 0; i < 80; ++i) {
        quiet_mic_loud_sys.push_back(5);
        quiet_mic_loud_sys.push_back(400);
    }
    // Silent calibration gives the lowest threshold, 50, so the microphone level of 5 would not
    // pass alone.
    for (std::uint32_t i = 0; i < kCalibrationChunks; ++i) vad.process_frame(std::vector<std::int16_t>(160, 0));
    EXPECT_TRUE(vad.process_frame(quiet_mic_loud_sys));  // system 400 >= 50
}

TEST(Vad, MonoKeepsTheSystemChannelAtZero) {
    Vad vad(1);
    vad.process_frame(std::vector<std::int16_t>{3, 40, -3, -40, 3});
    EXPECT_EQ(vad.last_sys_rms(), 0);
    EXPECT_EQ(vad.peak_sys_rms(), 0);
    // Mono treats the five samples as one channel: 3227 / 5 truncates to 645, whose root truncates
    // to 25.
    EXPECT_EQ(vad.last_mic_rms(), channel_rms(std::vector<std::int16_t>{3, 40, -3, -40, 3}, 0, 1));
}

}  // namespace
}  // namespace pendro::vad
