/*
 * Pins down the framing and queueing arithmetic of the echo canceller: samples go in as blocks of
 * arbitrary length, whole frames come out, and the remainder stays queued for the next call. How
 * well echo is removed is not judged here, since cleaned output is checked by its length alone.
 * The inputs are ramps, so a value tells its position, and far-end output shows both order and
 * dropped ranges. Calls on one processor depend on each other because both queues carry over.
 */
#include "aec/aec_processor.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace pendro::aec {
namespace {

// The modulo keeps values within 0..29999 for the starts used here, so the cast loses nothing.
// Values repeat every 30000 samples: in ramp(60000), samples 12000 and 42000 are equal.
std::vector<std::int16_t> ramp(std::size_t n, int start = 0) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>((start + static_cast<int>(i)) % 30000);
    return out;
}

TEST(AecProcessor, FramesAreTenMillisecondsAndTheTailTwoHundred) {
    struct Case {
        std::uint32_t rate;
        bool made;
        std::size_t frame;
        std::size_t filter;
    } cases[] = {
        {0, false, 0, 0},         {7999, false, 0, 0},      {8000, true, 80, 1600},   {16000, true, 160, 3200},
        {44100, true, 441, 8820}, {48000, true, 480, 9600}, {11025, true, 110, 2205},
    };
    // Both lengths come from the rate by integer division: the frame is rate / 100 and the filter
    // rate / 5. 11025 shows that the filter is not 20 frames, as 20 × 110 is 2200 while 2205 is
    // expected.
    for (const auto& c : cases) {
        auto aec = AecProcessor::create(c.rate);
        ASSERT_EQ(aec != nullptr, c.made) << c.rate;
        if (!aec) continue;
        EXPECT_EQ(aec->frame_size(), c.frame) << c.rate;
        EXPECT_EQ(aec->filter_length(), c.filter) << c.rate;
        EXPECT_EQ(aec->queued_mic(), 0u);
        EXPECT_EQ(aec->queued_far_end(), 0u);
    }
}

TEST(AecProcessor, ProcessesWholeMicrophoneFramesAndQueuesTheRest) {
    struct Call {
        std::size_t mic;
        std::size_t system;
        std::size_t returned;
        std::size_t mic_left;
        std::size_t far_left;
    };
    // Only the microphone decides how many frames run. At 44100 Hz, 1000 samples make two frames
    // of 441 and leave 118; 323 more complete a third. Its far end has just the 118 left over,
    // which are used up, so the far-end queue ends at 0 and not below.
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::vector<Call> calls;
    } cases[] = {
        {"1000/1000 at 48 kHz", 48000, {{1000, 1000, 960, 40, 40}}},
        {"300 then 200 at 48 kHz", 48000, {{300, 0, 0, 300, 0}, {200, 0, 480, 20, 0}}},
        {"far end ahead", 48000, {{480, 2000, 480, 0, 1520}, {480, 0, 480, 0, 1040}}},
        {"441-sample frames", 44100, {{1000, 1000, 882, 118, 118}, {323, 0, 441, 0, 0}}},
        {"80-sample frames", 8000, {{79, 79, 0, 79, 79}, {1, 1, 80, 0, 0}}},
    };
    for (const auto& c : cases) {
        // One processor serves all calls of a case, as the later rows count on what the earlier
        // ones left queued.
        auto aec = AecProcessor::create(c.rate);
        ASSERT_TRUE(aec) << c.name;
        int step = 0;
        for (const auto& call : c.calls) {
            const auto out = aec->process(ramp(call.mic), ramp(call.system));
            EXPECT_EQ(out.cleaned.size(), call.returned) << c.name << " call " << step;
            EXPECT_EQ(out.far_end.size(), call.returned) << c.name << " call " << step;
            EXPECT_EQ(aec->queued_mic(), call.mic_left) << c.name << " call " << step;
            EXPECT_EQ(aec->queued_far_end(), call.far_left) << c.name << " call " << step;
            ++step;
        }
    }
}

TEST(AecProcessor, AShortFarEndIsFilledWithZerosFrameByFrame) {
    auto aec = AecProcessor::create(48000);
    const auto out = aec->process(ramp(960), {});
    ASSERT_EQ(out.far_end.size(), 960u);
    EXPECT_TRUE(std::all_of(out.far_end.begin(), out.far_end.end(), [](std::int16_t s) { return s == 0; }));

    // 500 far-end samples for two frames: the first frame is whole, the
    // second has 20 real samples and 460 zeros.
    const auto far = ramp(500, 1);
    // The zeros handed out in the first call are not owed back: these 500 samples start at the
    // first output sample and are not skipped to catch up.
    const auto next = aec->process(ramp(960), far);
    ASSERT_EQ(next.far_end.size(), 960u);
    EXPECT_TRUE(std::equal(far.begin(), far.end(), next.far_end.begin()));
    EXPECT_TRUE(std::all_of(next.far_end.begin() + 500, next.far_end.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(aec->queued_far_end(), 0u);
}

TEST(AecProcessor, FarEndIsUsedInOrderAcrossCalls) {
    auto aec = AecProcessor::create(16000);
    const auto far = ramp(1000, 7);
    const auto first = aec->process(ramp(200), far);  // one frame: far 0..159
    // The microphone queue holds 240 here and gives one frame, leaving 80. The far end needs no
    // new input, as 840 samples are still waiting.
    const auto second = aec->process(ramp(200), {});  // 40 + 200 queued: one frame: far 160..319
    ASSERT_EQ(first.far_end.size(), 160u);
    ASSERT_EQ(second.far_end.size(), 160u);
    EXPECT_TRUE(std::equal(first.far_end.begin(), first.far_end.end(), far.begin()));
    EXPECT_TRUE(std::equal(second.far_end.begin(), second.far_end.end(), far.begin() + 160));
    EXPECT_EQ(aec->queued_far_end(), 1000u - 320u);
}

TEST(AecProcessor, QueuesKeepTheNewestFortyEightThousandSamples) {
    auto aec = AecProcessor::create(48000);
    const auto far = ramp(60000);
    // The cap applies on entry, before any frame is taken. 60000 becomes 48000, exactly 100 frames
    // of 480, so both queues end empty.
    const auto out = aec->process(ramp(60000), far);
    // 12000 of each were dropped before framing: 100 frames from sample 12000 on.
    ASSERT_EQ(out.cleaned.size(), 48000u);
    EXPECT_EQ(out.far_end.front(), far[12000]);
    EXPECT_EQ(out.far_end.back(), far.back());
    EXPECT_EQ(aec->queued_mic(), 0u);
    EXPECT_EQ(aec->queued_far_end(), 0u);

    // The far end alone can fill its queue; its oldest part goes.
    aec->process({}, ramp(47000));
    // With no microphone input no frame runs, so the far end piles up: 47000 + 2000 is 49000, 1000
    // over the cap.
    aec->process({}, ramp(2000, 20000));
    EXPECT_EQ(aec->queued_far_end(), 48000u);
    const auto next = aec->process(ramp(480), {});
    EXPECT_EQ(next.far_end.front(), static_cast<std::int16_t>(1000));  // the first 1000 were dropped
}

TEST(SampleRing, WrapsAndDropsTheOldest) {
    SampleRing ring(5);
    ring.append(std::vector<std::int16_t>{1, 2, 3});
    std::vector<std::int16_t> two(2);
    EXPECT_EQ(ring.pop_front(two), 2u);
    EXPECT_EQ(two, (std::vector<std::int16_t>{1, 2}));
    ring.append(std::vector<std::int16_t>{4, 5, 6, 7, 8});  // 3..8 is six: 3 goes
    // The destination is larger than the content, so the returned count tells how many slots were
    // written; only those five are compared.
    std::vector<std::int16_t> all(9);
    EXPECT_EQ(ring.pop_front(all), 5u);
    EXPECT_EQ(std::vector<std::int16_t>(all.begin(), all.begin() + 5), (std::vector<std::int16_t>{4, 5, 6, 7, 8}));
    // One append longer than the whole ring keeps its last five values, 3 to 7.
    ring.append(std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.pop_front(all), 5u);
    EXPECT_EQ(all[0], 3);
}

}  // namespace
}  // namespace pendro::aec
