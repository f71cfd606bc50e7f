/*
 * Exercises the two ways samples wait for a consumer: a capped buffer of plain samples, and a
 * channel of chunks with several possible senders and one receiver. Both drop the oldest data when
 * they overflow, so producers are not held up. The receiver polls, and can arm a callback to learn
 * when polling is worthwhile. Closing depends on the senders still alive as well as on what is
 * queued.
 */
#include "audio/audio_channel.h"
#include "audio/sample_buffer.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace pendro::audio {
namespace {

TEST(SampleBuffer, CapDropsTheOldestSamples) {
    auto buffer = make_sample_buffer();
    std::vector<std::int16_t> block(100'000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i % 30000);
    buffer->append(block);
    buffer->append(block);
    ASSERT_EQ(buffer->size(), kSampleBufferCap);
    const auto first = buffer->take_at_most(1);
    // Index 56000 of the block, so the value is 26000. This read and the next remove 11 samples,
    // which the following size accounts for.
    EXPECT_EQ(first[0], block[200'000 - kSampleBufferCap]);  // the oldest 56000 went
    EXPECT_EQ(buffer->take_at_most(10).size(), 10u);
    EXPECT_EQ(buffer->take_all().size(), kSampleBufferCap - 11);
    EXPECT_TRUE(buffer->take_all().empty());
}

TEST(SampleBuffer, PeakCountsTheMostNegativeSampleAsTheLargestPositive) {
    auto buffer = make_sample_buffer();
    EXPECT_EQ(buffer->peak_abs(), 0);
    const std::int16_t samples[] = {3, -32768, 100};
    buffer->append(samples);
    // 32768 does not fit in a signed 16-bit value, so the magnitude is held at 32767.
    EXPECT_EQ(buffer->peak_abs(), 32767);
    EXPECT_EQ(buffer->size(), 3u) << "the peak reads without removing";
    buffer->clear();
    EXPECT_EQ(buffer->size(), 0u);
}

TEST(AudioChannel, ClosesWhenTheLastSenderGoesAndTheQueueIsEmpty) {
    auto [sender, receiver] = make_audio_channel();
    // A copy counts as a sender of its own. The optional lets the test destroy it at a chosen
    // point.
    std::optional<AudioSender> second(sender);
    EXPECT_TRUE(sender.send({{1, 2}, 2}));
    sender.release();
    AudioChunk chunk;
    EXPECT_EQ(receiver.poll(chunk), AudioReceiver::Poll::chunk);
    EXPECT_EQ(chunk.samples, (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(receiver.poll(chunk), AudioReceiver::Poll::empty) << "one sender is still there";
    EXPECT_TRUE(second->send({{3}, 1}));
    second.reset();
    EXPECT_EQ(receiver.poll(chunk), AudioReceiver::Poll::chunk) << "queued chunks outlive their senders";
    EXPECT_EQ(receiver.poll(chunk), AudioReceiver::Poll::closed);
}

TEST(AudioChannel, WakesTheReceiverOnceFromTheSendingThread) {
    auto [sender, receiver] = make_audio_channel();
    std::atomic<int> wakes{0};
    receiver.when_ready([&] { ++wakes; });
    // The join makes sure that send(), and the wake it runs, has finished before the counter is
    // read.
    std::thread([s = AudioSender(sender)]() mutable { s.send({{7}, 1}); }).join();
    EXPECT_EQ(wakes, 1);
    sender.send({{8}, 1});
    EXPECT_EQ(wakes, 1) << "a wake is armed for one notification";
    // Neither chunk has been polled yet, so the channel is ready and the callback runs inside
    // when_ready().
    receiver.when_ready([&] { ++wakes; });
    EXPECT_EQ(wakes, 2) << "already ready: woken at once";
}

TEST(AudioChannel, ABoundedQueueDropsTheOldestAndSaysHowMuchWentBeforeTheNextChunk) {
    pendro::testing::LogCapture logs;
    auto [sender, receiver] = make_audio_channel();
    // The limit counts samples and not chunks: with two samples each, only two chunks fit.
    receiver.limit(4);
    for (std::int16_t i = 1; i <= 5; ++i) EXPECT_TRUE(sender.send({{i, i}, 1}));  // 10 samples, 4 may wait
    AudioChunk chunk;
    // Starts at a value no poll here should report, so a count left unwritten would be noticed.
    std::uint64_t dropped = 99;
    ASSERT_EQ(receiver.poll(chunk, &dropped), AudioReceiver::Poll::chunk);
    EXPECT_EQ(chunk.samples, (std::vector<std::int16_t>{4, 4})) << "the three oldest went";
    EXPECT_EQ(dropped, 6u);
    EXPECT_EQ(logs.matching("queue full").size(), 1u) << "one line when it fills, not one per drop";

    // A chunk taken but not delivered waits at the head again.
    receiver.put_back(std::move(chunk));
    ASSERT_EQ(receiver.poll(chunk, &dropped), AudioReceiver::Poll::chunk);
    EXPECT_EQ(chunk.samples, (std::vector<std::int16_t>{4, 4}));
    // The loss of 6 was already reported by the earlier poll, so it is not reported again.
    EXPECT_EQ(dropped, 0u);

    EXPECT_TRUE(sender.send({{6, 6, 6, 6, 6, 6}, 1}));  // larger than the bound: the newest stays whole
    EXPECT_FALSE(receiver.senders_gone());
    sender.release();
    EXPECT_TRUE(receiver.senders_gone());
    // The count covers drops not yet reported as well as chunks still queued, so no loss goes
    // missing when the rest is thrown away.
    EXPECT_EQ(receiver.discard_waiting(), 2u + 6u) << "the dropped 5s and the waiting 6s";
    EXPECT_EQ(receiver.poll(chunk), AudioReceiver::Poll::closed);
}

TEST(AudioChannel, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_audio_channel();
    { AudioReceiver gone(std::move(receiver)); }
    // The receiver was moved into an inner scope and destroyed there, so the send has nobody to
    // reach.
    EXPECT_FALSE(sender.send({{1}, 1}));
}

}  // namespace
}  // namespace pendro::audio
