/*
 * Runs the transcriber against a scripted local service and checks how it behaves when connections
 * fail, drop or hang. The first tests check the pause and time arithmetic alone; the others push
 * audio through a Recording, wait for events in its test shell, release the sender to end the
 * recording and wait for the finished signal. They then compare the emitted events with the bytes
 * the service received. Later tests put a relay in between to silence the network, and check that
 * finals and gaps together cover the speech without holes or overlaps.
 */
#include "support/test_app.h"
#include "transcriber/deepgram/transcriber.h"
#include "transcriber/relay.h"
#include "transcriber/stt_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace dg = pendro::transcriber::deepgram;
namespace fs = pendro::fake_stt;
using pendro::testing::LogCapture;
using pendro::testing::opening;
using pendro::testing::refusing;
using pendro::testing::Relay;
using pendro::testing::results_json;
using pendro::testing::TrustedFake;
using namespace std::chrono_literals;

namespace {

dg::TranscriberOptions test_options() {
    dg::TranscriberOptions options;
    options.timings = pendro::testing::fast_timings();
    return options;
}

// One recording under test: the app, the sending end of its audio channel and the transcriber that
// reads the other end. Members are destroyed in reverse, so the transcriber goes before the sender
// and the app it was created with.
struct Recording {
    pendro::testing::TestApp app;
    std::optional<pendro::audio::AudioSender> sender;
    std::optional<dg::DeepgramTranscriber> transcriber;

    Recording(const std::string& url, dg::TranscriberConfig config, dg::TranscriberOptions options = test_options()) {
        auto [s, r] = pendro::audio::make_audio_channel();
        sender.emplace(std::move(s));
        options.service_url = url;
        auto started = dg::DeepgramTranscriber::create(*app.app, "meeting-7", std::move(config), std::move(r), options);
        EXPECT_TRUE(started.ok()) << started.error();
        // After a failed create the optional stays empty and finished() returns false, so a test
        // fails at its own assertion and does not dereference nothing.
        if (started) transcriber.emplace(started.value());
    }
    bool finished(std::chrono::seconds limit = 20s) {
        return transcriber && transcriber->finished().wait_for(limit) == std::future_status::ready;
    }
};

// Two channels of 16-bit samples at 48 kHz make 192,000 bytes a second, at four bytes a frame.
dg::TranscriberConfig stereo_48k() { return {{}, std::string("tok"), 48000, 2, false}; }

TEST(ReconnectPause, DoublesFrom250UpToTheLongest) {
    EXPECT_EQ(dg::reconnect_pause(1, 250ms), 250ms);
    // Attempt n waits the first pause times 2 to the power n - 1, so attempt 3 gives 250 * 4 =
    // 1000 ms.
    EXPECT_EQ(dg::reconnect_pause(2, 250ms), 500ms);
    EXPECT_EQ(dg::reconnect_pause(3, 250ms), 1000ms);
    EXPECT_EQ(dg::reconnect_pause(3, 250ms, 5000ms), 1000ms);
    EXPECT_EQ(dg::reconnect_pause(4, 250ms, 5000ms), 2000ms);
    EXPECT_EQ(dg::reconnect_pause(5, 250ms, 5000ms), 4000ms);
    // Uncapped, attempt 6 would be 250 * 32 = 8000 ms. The huge attempt number below checks that
    // the doubling cannot overflow or wrap before the cap applies.
    EXPECT_EQ(dg::reconnect_pause(6, 250ms, 5000ms), 5000ms);
    EXPECT_EQ(dg::reconnect_pause(4'000'000'000u, 250ms, 5000ms), 5000ms);
}

TEST(AudioMs, CountsDeliveredAudio) {
    // 1,000,000 bytes at 192,000 bytes a second last 5208.33 ms, and the fraction is cut off.
    EXPECT_EQ(dg::audio_ms(1'000'000, 48000, 2), 5208);
    EXPECT_EQ(dg::audio_ms(0, 48000, 2), 0);
    // A zero sample rate gives zero and must not divide by it. The next line has a duration far
    // beyond the signed range, which is held at half the maximum, leaving room for adding offsets.
    EXPECT_EQ(dg::audio_ms(1'000, 0, 2), 0);
    EXPECT_EQ(dg::audio_ms(UINT64_MAX, 1, 1), INT64_MAX / 2);
}

// Audio dropped mid-connection moves what follows it; a connection that starts
// again before the drop carries it on, one that starts after it has it behind.
TEST(TimeLine, SkipsMoveWhatFollowsThemAndCarryOverToTheNextConnection) {
    dg::TimeLine line(1000);
    line.skips.push_back({500, 2000});  // 2 s dropped after 500 ms of this connection's audio
    EXPECT_EQ(line.recording_ms(0), 1000);
    EXPECT_EQ(line.recording_ms(499), 1499);
    // A skip already counts at its own position: 1000 + 500 + 2000 = 3500, while one millisecond
    // earlier it does not.
    EXPECT_EQ(line.recording_ms(500), 3500);
    EXPECT_EQ(line.recording_ms(700), 3700);

    // Starting again 300 ms in moves the offset to 1300 and brings the skip 300 ms closer, to
    // position 200. Position 200 is therefore 1300 + 200 + 2000 = 3500, the same recording time as
    // before.
    const auto before_the_skip = line.from(300);
    EXPECT_EQ(before_the_skip.offset_ms, 1300);
    EXPECT_EQ(before_the_skip.recording_ms(200), 3500);
    EXPECT_EQ(before_the_skip.recording_ms(400), 3700);

    // The skip is now behind the start, so it is folded into the offset, 1000 + 600 + 2000 = 3600,
    // and must not remain in the list or it would count twice.
    const auto after_the_skip = line.from(600);
    EXPECT_EQ(after_the_skip.offset_ms, 3600);
    EXPECT_TRUE(after_the_skip.skips.empty());
}

// A missing token fails at creation. The receiver is destroyed with the failed attempt, which the
// sender sees as a refused send, and no event reaches the shell.
TEST(Transcriber, RequiresAToken) {
    pendro::testing::TestApp app;
    auto [sender, receiver] = pendro::audio::make_audio_channel();
    dg::TranscriberConfig config{{}, std::nullopt, 16000, 1, false};
    auto started = dg::DeepgramTranscriber::create(*app.app, "m", config, std::move(receiver));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "DeepgramTranscriber requires a deepgram_token");
    EXPECT_FALSE(sender.send({{1, 2}, 1}));  // the receiver is gone
    EXPECT_TRUE(app.shell.events().empty());
}

// Short pauses and limits, so that an outage of many attempts passes quickly.
dg::TranscriberOptions quick_retries(std::chrono::milliseconds queue_limit = 10min) {
    auto options = test_options();
    // Bounds how long a connection that stalls can hold up the next attempt.
    options.timings.connect_limit = 200ms;
    options.first_pause = 20ms;
    options.longest_pause = 40ms;
    options.queue_limit = queue_limit;
    options.retry_after_stop = 300ms;
    return options;
}

dg::TranscriberConfig mono_16k() { return {{}, std::string("tok"), 16000, 1, false}; }
// 50 ms of 16 kHz mono, every sample `value`.
pendro::audio::AudioChunk tick_of_audio(std::int16_t value) { return {std::vector<std::int16_t>(800, value), 1}; }
// 16,000 samples of two bytes each. One tick of audio is 800 samples, so 1600 bytes, and 20 ticks
// make a second.
constexpr std::uint64_t kBytesPerSecond = 32000;

// A way for every connection to fail, and the start of the message it must lead to.
struct GiveUpCase {
    const char* name;
    fs::ConnectionScript script;
    std::string message_prefix;
};
// GoogleTest prints a parameter through this, so a failure shows the case's name and not the raw
// bytes of the struct.
void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

class GivesUp : public testing::TestWithParam<GiveUpCase> {};

// No connection ever works here. Running out of quick reconnects must not end the transcriber
// while audio may still come; only the release of the sender lets it give up.
TEST_P(GivesUp, OnlyOnceTheRecordingHasStoppedAndReportsTheUnsentAudio) {
    const auto& c = GetParam();
    TrustedFake fake(fs::FakeSttOptions{{c.script}});
    LogCapture logs(pendro::log::Level::debug);
    auto options = quick_retries();
    Recording rec(fake->url(), mono_16k(), options);

    // The quick reconnects are spent; the supervisor goes on trying while the recording runs.
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_retrying", 1, 20s));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(rec.sender->send(tick_of_audio(5)));  // 1 s that can't go out
    // The first connection and three quick reconnects make four, so seven show that attempts go on
    // after the retrying event. Only then is it meaningful to check that there is no error and no
    // finished signal.
    ASSERT_TRUE(fake->wait_until([](auto& seen) { return seen.size() >= 7; }));
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
    EXPECT_EQ(rec.transcriber->finished().wait_for(0s), std::future_status::timeout);

    rec.sender->release();
    ASSERT_TRUE(rec.finished());
    auto reconnecting = rec.app.shell.events_named("transcript_reconnecting");
    ASSERT_EQ(reconnecting.size(), 3u);
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(reconnecting[n - 1].payload,
                  nlohmann::json({{"attempt", n}, {"max_attempts", 3}, {"meeting_id", "meeting-7"}}));
    auto retrying = rec.app.shell.events_named("transcript_retrying");
    ASSERT_EQ(retrying.size(), 1u) << "told once per outage";
    EXPECT_EQ(retrying[0].payload["meeting_id"], "meeting-7");
    EXPECT_EQ(retrying[0].payload["message"].get<std::string>().rfind(c.message_prefix, 0), 0u);

    // What never went out is a gap; then the supervisor gives up.
    auto events = rec.app.shell.events();
    ASSERT_GE(events.size(), 2u);
    // The order is checked from the end of the event list: the gap must come before the error, so
    // that the unsent second is accounted for by the time the failure is reported.
    EXPECT_EQ(events[events.size() - 2].event, "transcript_gap");
    EXPECT_EQ(events[events.size() - 2].payload,
              nlohmann::json({{"duration_ms", 1000}, {"meeting_id", "meeting-7"}, {"start_ms", 0}}));
    EXPECT_EQ(events.back().event, "transcript_error");
    const std::string message = events.back().payload["message"];
    // How many attempts fit before giving up depends on timing, so the text is checked on both
    // sides of the number and not the number itself.
    EXPECT_EQ(message.rfind("Gave up after ", 0), 0u) << message;
    EXPECT_NE(message.find(" reconnect attempts: " + c.message_prefix), std::string::npos) << message;
    EXPECT_TRUE(logs.contains("deepgram WS drop (attempt 3/3): "));
    EXPECT_TRUE(logs.contains("deepgram WS drop (attempt 4, retrying while the recording runs): "));
    EXPECT_TRUE(logs.contains("deepgram live stream gave up: " + message));

    // The pauses grow from the first and stop growing at the longest.
    auto seen = fake->connections();
    // With pauses of 20 ms doubling to at most 40 ms, the expected gaps are 20, 40, 40 and so on.
    // They are lower bounds only, since connecting and a busy machine add time.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].accepted_at - seen[i - 1].accepted_at,
                  dg::reconnect_pause(static_cast<std::uint32_t>(i), options.first_pause, options.longest_pause));
    EXPECT_FALSE(rec.sender->send({{1, 2}, 1}));  // the channel is closed for the pump now
}

// The rejected token has a fixed HTTP answer to compare with; for the reset connection only the
// common prefix is checked, not the error text after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GivesUp,
    testing::Values(GiveUpCase{"token_rejected", refusing(401), "ws connect: HTTP 401 Unauthorized — "},
                    GiveUpCase{"every_connection_refused", opening(fs::ConnectionScript::Open::reset), "ws connect: "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One kind of outage, with the queue's capacity and the loss that follows from it. An outage of 30
// s with room for 5 s loses 25,000 ms.
struct OutageCase {
    const char* name;
    fs::ConnectionScript::Open outage;  // how each connection fails meanwhile
    std::chrono::milliseconds queue_limit;
    std::int64_t lost_ms;  // of the 30 s spoken during the outage
};
void PrintTo(const OutageCase& c, std::ostream* os) { *os << c.name; }

class LongOutage : public testing::TestWithParam<OutageCase> {};

// The script needs exactly ten connections: one that streams a second, eight that fail and one
// that takes the backlog. Eight failures outlast the three quick reconnects, so the slower
// retrying is exercised too.
TEST_P(LongOutage, TheAudioOfTheOutageGoesOutOnReturnAndOnlyWhatTheQueueCouldNotHoldIsAGap) {
    const auto& c = GetParam();
    // One second streams and is answered, the service goes for eight connections, then comes back.
    fs::ConnectionScript before;
    before.replies = {{kBytesPerSecond, results_json(true, "the first second", 0.0, 1.0)}};
    // The drop comes at the same byte count as the answer, so the first second is settled and
    // nothing from it should be sent again.
    before.drop_after_audio_bytes = kBytesPerSecond;
    fs::ConnectionScript away;
    away.open = c.outage;
    fs::ConnectionScript back;
    // Byte counts say when a reply is sent, while the times inside it count from this connection's
    // own start. The transcriber has to shift them to recording time.
    back.replies = {{kBytesPerSecond, results_json(true, "first line back", 0.5, 0.5)},
                    {5 * kBytesPerSecond, results_json(true, "second line back", 4.5, 0.5)}};
    back.after_close_stream = {results_json(true, "closing line", 5.0, 0.25),
                               R"({"type":"Metadata","request_id":"r2","duration":31,"channels":1})"};
    std::vector<fs::ConnectionScript> scripts{before};
    for (int i = 0; i < 8; ++i) scripts.push_back(away);
    scripts.push_back(back);
    TrustedFake fake(fs::FakeSttOptions{scripts});
    LogCapture logs;
    Recording rec(fake->url(), mono_16k(), quick_retries(c.queue_limit));

    std::string spoken;  // every byte the pump forwarded, in order
    auto speak = [&](int ticks, int first_value) {
        for (int i = 0; i < ticks; ++i) {
            // Each tick within a call has its own sample value, so lost, repeated or reordered
            // chunks show up when the bytes are compared.
            auto chunk = tick_of_audio(static_cast<std::int16_t>(first_value + i));
            spoken.append(reinterpret_cast<const char*>(chunk.samples.data()), chunk.samples.size() * 2);
            ASSERT_TRUE(rec.sender->send(std::move(chunk)));
        }
    };
    speak(20, 1);
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
    speak(600, 100);  // thirty seconds while the service is away
    // Past the quick reconnects the supervisor goes on trying while the recording runs.
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_retrying", 1, 20s));
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
    EXPECT_EQ(rec.transcriber->finished().wait_for(0s), std::future_status::timeout);
    // Back: what the queue held goes out first, faster than it was spoken.
    const std::uint64_t lost_bytes = static_cast<std::uint64_t>(c.lost_ms) * kBytesPerSecond / 1000;
    // For the short queue, 25,000 ms are 800,000 bytes of the 960,000 spoken, which leaves 160,000
    // held. With no loss all 960,000 must arrive.
    const std::uint64_t held_bytes = 30 * kBytesPerSecond - lost_bytes;
    ASSERT_TRUE(
        fake->wait_until([&](auto& seen) { return seen.size() == 10 && seen[9].audio_bytes >= held_bytes; }, 30s));
    // Sent only after the whole backlog has arrived, so these 250 ms test the return to live audio
    // and must follow the held bytes.
    speak(5, 1000);  // live again
    rec.sender->release();
    ASSERT_TRUE(rec.finished(30s));

    EXPECT_EQ(rec.app.shell.events_named("transcript_reconnecting").size(), 3u);
    EXPECT_EQ(rec.app.shell.events_named("transcript_retrying").size(), 1u);
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());

    // Everything spoken reached the service, in order, but what the queue dropped.
    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_TRUE(seen[0].audio() == spoken.substr(0, kBytesPerSecond));
    EXPECT_EQ(seen[9].audio_bytes, held_bytes + 5 * 1600);
    // The expected bytes begin after the answered first second and the lost part, which also
    // proves that the oldest audio was dropped and the newest kept.
    EXPECT_TRUE(seen[9].audio() == spoken.substr(kBytesPerSecond + lost_bytes)) << "the held audio, then the live";

    // Every final after the return is emitted, each at its place in the recording.
    std::vector<std::pair<std::string, std::int64_t>> finals;
    for (auto& e : rec.app.shell.events_named("transcript_final"))
        finals.emplace_back(e.payload["transcript"], e.payload["start_ms"]);
    // With 25 s lost the new connection begins at 26,000 ms, so its line at 0.5 s belongs at
    // 26,500 and the closing line at 31,000. With no loss it begins at 1000.
    const std::int64_t resumed_at = 1000 + c.lost_ms;  // the first second, then the gap
    EXPECT_EQ(finals, (std::vector<std::pair<std::string, std::int64_t>>{{"the first second", 0},
                                                                         {"first line back", resumed_at + 500},
                                                                         {"second line back", resumed_at + 4500},
                                                                         {"closing line", resumed_at + 5000}}));
    auto gaps = rec.app.shell.events_named("transcript_gap");
    if (c.lost_ms == 0) {
        EXPECT_TRUE(gaps.empty());
    } else {
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].payload,
                  nlohmann::json({{"duration_ms", c.lost_ms}, {"meeting_id", "meeting-7"}, {"start_ms", 1000}}));
        // A single log line is expected for the whole overflow, not one for each dropped chunk.
        EXPECT_EQ(logs.matching("queue full").size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongOutage,
                         testing::Values(OutageCase{"refused_connects", fs::ConnectionScript::Open::reset, 10min, 0},
                                         OutageCase{"hanging_connects", fs::ConnectionScript::Open::stall, 10min, 0},
                                         // Five seconds may wait: the first 25 s of the outage are lost.
                                         OutageCase{"longer_than_the_queue", fs::ConnectionScript::Open::reset, 5s,
                                                    25000}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Transcriber, AudioSentButNeverAnsweredCountsAgainstTheQueueBound) {
    // Two seconds may wait. A second goes out unanswered and the connection drops; a second and a half
    // more is spoken during the pause before the reconnect: the oldest half second goes, as a gap.
    constexpr std::uint64_t kTick = kBytesPerSecond / 20;
    fs::ConnectionScript before;
    // No reply is scripted, so this second was sent but never confirmed and has to stay available
    // for sending again.
    before.drop_after_audio_bytes = 20 * kTick;
    fs::ConnectionScript back;
    back.replies = {{kBytesPerSecond, results_json(true, "back again", 0.5, 0.5)}};
    TrustedFake fake(fs::FakeSttOptions{{before, back}});
    auto options = quick_retries(2s);
    // The long pause makes the outcome independent of speed: all the later speech arrives while
    // nothing can be sent, so the bound alone decides what is dropped.
    options.first_pause = options.longest_pause = 2s;  // the rest is spoken well within it
    Recording rec(fake->url(), mono_16k(), options);
    std::string spoken;
    auto speak = [&](int ticks, int first_value) {
        for (int i = 0; i < ticks; ++i) {
            auto chunk = tick_of_audio(static_cast<std::int16_t>(first_value + i));
            spoken.append(reinterpret_cast<const char*>(chunk.samples.data()), chunk.samples.size() * 2);
            ASSERT_TRUE(rec.sender->send(std::move(chunk)));
        }
    };
    speak(20, 1);
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
    // 1.5 s on top of the unanswered second make 2.5 s against a bound of 2 s, so 500 ms must go.
    speak(30, 100);
    rec.sender->release();
    ASSERT_TRUE(rec.finished(30s));

    auto gaps = rec.app.shell.events_named("transcript_gap");
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].payload, nlohmann::json({{"duration_ms", 500}, {"meeting_id", "meeting-7"}, {"start_ms", 0}}));
    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 2u);
    // The first 16,000 bytes are the dropped half second. The new connection therefore starts at
    // 500 ms, and its reply at 0.5 s lands at 1000 ms in the recording.
    EXPECT_TRUE(seen[1].audio() == spoken.substr(kBytesPerSecond / 2)) << "the newest two seconds, in order";
    auto finals = rec.app.shell.events_named("transcript_final");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].payload["start_ms"], 1000);
}

TEST(Transcriber, SegmentTimesContinueAcrossAReconnect) {
    // 48 kHz stereo: the first connection delivers 1,000,000 bytes (5208.3 ms), is answered up to
    // 5208 ms and drops; the 16 frames past the answer go out again first.
    fs::ConnectionScript first;
    // The partial goes out on the first byte of audio and the final only once all of it has
    // arrived. The final's end at 5.208 s marks how far the audio counts as answered.
    first.replies = {{1, results_json(false, "before the drop", 0.5, 0.25)},
                     {1'000'000, results_json(true, "before the drop", 0.0, 5.208)}};
    first.drop_after_audio_bytes = 1'000'000;
    fs::ConnectionScript second;
    second.replies = {{1, results_json(true, "after the drop", 0.5, 0.25)}};
    second.after_close_stream = {R"({"type":"Metadata","request_id":"r2","duration":0.5,"channels":2})"};
    TrustedFake fake(fs::FakeSttOptions{{first, second}});
    Recording rec(fake->url(), stereo_48k());

    // 200 chunks of 2500 two-byte samples are exactly the 1,000,000 bytes at which the script
    // drops the connection.
    for (int i = 0; i < 200; ++i) rec.sender->send({std::vector<std::int16_t>(2500, 7), 2});
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
    // 960 samples are 1920 bytes, or 10 ms of stereo, spoken after the drop was reported.
    rec.sender->send({std::vector<std::int16_t>(960, 7), 2});
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_final", 2, 20s));
    rec.sender->release();
    ASSERT_TRUE(rec.finished());

    auto partial = rec.app.shell.events_named("transcript_partial").at(0).payload;
    EXPECT_EQ(partial["start_ms"], 500);
    EXPECT_EQ(partial["end_ms"], 750);
    auto final = rec.app.shell.events_named("transcript_final").at(1).payload;
    // The second connection starts at the answered 5208 ms and not at the 5208.3 ms delivered, so
    // 5208 + 500 = 5708 and the end is 250 ms later.
    EXPECT_EQ(final["start_ms"], 5708);
    EXPECT_EQ(final["end_ms"], 5958);
    EXPECT_EQ(final["channel"], 0);
    EXPECT_EQ(rec.app.shell.events_named("transcript_connected").size(), 2u);
    EXPECT_EQ(rec.app.shell.events_named("transcript_metadata").size(), 1u);
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].audio_bytes, 1'000'000u);
    // 5208 ms are 249,984 frames or 999,936 bytes, so 64 bytes of the first connection remain
    // unanswered and precede the new 1920.
    EXPECT_EQ(seen[1].audio_bytes, 64u + 1920u);
}

// The recording stops while no connection is up. Its audio, 480 samples or 960 bytes, must still
// get a connection of its own and a proper close.
TEST(Transcriber, StopDuringThePauseStillFlushesOnANewConnection) {
    fs::ConnectionScript drop = opening(fs::ConnectionScript::Open::drop);
    fs::ConnectionScript last;
    last.after_close_stream = {results_json(true, "closing words", 1.0, 0.5),
                               R"({"type":"Metadata","request_id":"r1","duration":1.5,"channels":2})"};
    TrustedFake fake(fs::FakeSttOptions{{drop, last}});
    Recording rec(fake->url(), stereo_48k());
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
    rec.sender->send({std::vector<std::int16_t>(480, 3), 2});
    rec.sender->release();
    ASSERT_TRUE(rec.finished());

    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].audio_bytes, 960u);
    // CloseStream is the only text expected; the keepalive limit of 30 s keeps other messages out
    // of this comparison.
    EXPECT_EQ(seen[1].texts(), std::vector<std::string>{R"({"type":"CloseStream"})"});
    // The final messages were emitted before the finished signal.
    auto events = rec.app.shell.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].event, "transcript_final");
    EXPECT_EQ(events.back().event, "transcript_metadata");
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
}

// The service takes the close request and never replies. The drain limit of 3 s has to end the
// wait, and silence at this stage is not reported as an error.
TEST(Transcriber, FinishedWaitsForTheDrainWhenTheServiceIsSilent) {
    fs::ConnectionScript script;
    script.ignore_close_stream = true;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Recording rec(fake->url(), stereo_48k());
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_connected"));
    rec.sender->release();
    // Waiting until the service has received a text puts the next check inside the drain, not
    // before the close request went out.
    ASSERT_TRUE(fake->wait_until([](auto& c) { return !c.empty() && !c[0].texts().empty(); }));
    // CloseStream is out, but the drain still waits for an answer.
    EXPECT_EQ(rec.transcriber->finished().wait_for(0s), std::future_status::timeout);
    ASSERT_TRUE(rec.finished());
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
}

// ---- a network that hangs ---------------------------------------------------

// The pump's steady speech from a thread of its own: 50 ms chunks, each of a
// value of its own, faster than real time; every byte kept in order.
class Speaker {
public:
    // The thread keeps a reference to the sender, so a Speaker must be stopped or destroyed before
    // the Recording that owns it.
    explicit Speaker(pendro::audio::AudioSender& sender)
        : thread_([this, &sender] {
              for (int i = 0; !stop_; ++i) {
                  // The remainder keeps the value within 16 bits and above zero. Values repeat
                  // only after 30,000 chunks, which is 25 minutes of audio.
                  auto chunk = tick_of_audio(static_cast<std::int16_t>(1 + i % 30000));
                  {
                      // The bytes are recorded before they are sent, so after stop() the string
                      // holds every chunk that was handed to the sender. The lock is for spoken(),
                      // which may copy the string while the thread runs.
                      std::lock_guard lock(mutex_);
                      spoken_.append(reinterpret_cast<const char*>(chunk.samples.data()), chunk.samples.size() * 2);
                  }
                  sender.send(std::move(chunk));
                  std::this_thread::sleep_for(10ms);
              }
          }) {}
    ~Speaker() { stop(); }
    void stop() {
        stop_ = true;
        // Tests call stop() themselves and the destructor calls it again; the joinable check makes
        // the second call do nothing.
        if (thread_.joinable()) thread_.join();
    }
    std::string spoken() {
        std::lock_guard lock(mutex_);
        return spoken_;
    }

private:
    std::mutex mutex_;
    std::string spoken_;
    std::atomic<bool> stop_{false};
    // Declared last because members are initialized in this order, and the thread uses the mutex,
    // the string and the flag as soon as it starts.
    std::thread thread_;
};

// A stretch of recording time from start_ms up to but not including end_ms, with a label for
// failure messages.
struct Span {
    std::int64_t start_ms, end_ms;
    std::string what;
};

// The recording's finals and gaps, by start.
std::vector<Span> spans_of(const pendro::testing::FakeShell& shell) {
    std::vector<Span> out;
    for (auto& e : shell.events_named("transcript_final"))
        out.push_back({e.payload["start_ms"], e.payload["end_ms"], "final"});
    for (auto& e : shell.events_named("transcript_gap")) {
        // Gap events carry a duration where finals carry an end, so the end is computed here: 1000
        // with a duration of 500 gives 1500.
        const std::int64_t start = e.payload["start_ms"];
        out.push_back({start, start + e.payload["duration_ms"].get<std::int64_t>(), "gap"});
    }
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start_ms < b.start_ms; });
    return out;
}

// Every millisecond of [0, total) under exactly one final or gap.
testing::AssertionResult covered_once(const std::vector<Span>& spans, std::int64_t total_ms) {
    // The end of the stretch covered so far. Each span must start exactly there: 0 to 500 followed
    // by 500 to 1000 passes, a start at 600 is a hole and one at 400 an overlap. The spans must
    // already be sorted by start.
    std::int64_t at = 0;
    for (auto& span : spans) {
        if (span.start_ms != at)
            return testing::AssertionFailure() << span.what << " at " << span.start_ms << " ms, expected at " << at;
        at = span.end_ms;
    }
    // The service's last line ends where its seconds, summed as floating point, say.
    if (std::abs(at - total_ms) > 1)
        return testing::AssertionFailure() << "covered up to " << at << " ms of " << total_ms;
    return testing::AssertionSuccess();
}

std::int64_t ms_of(const std::string& audio) {
    // Multiplies before dividing to keep the milliseconds: 1600 * 1000 / 32,000 = 50.
    return static_cast<std::int64_t>(audio.size() * 1000 / kBytesPerSecond);
}

// The local service, a line per half second of audio and one for the tail at the close.
fs::FakeSttOptions narrating() {
    fs::FakeSttOptions options;
    // No connection scripts are given: the replies follow from the audio received, however it is
    // split among connections.
    options.narrate = true;
    options.narrate_close = true;
    options.narrate_every = 500ms;
    return options;
}

// The quiet limit is the caller's choice because it decides whether a hang is noticed during the
// recording or only at its end.
dg::TranscriberOptions hang_options(std::chrono::milliseconds quiet_limit) {
    auto options = quick_retries();
    // A held relay still accepts TCP connections, so attempts made during a hang have to run into
    // this limit; no refusal cuts them short.
    options.timings.connect_limit = 300ms;
    options.timings.quiet_limit = quiet_limit;
    options.timings.quiet_audio = 500ms;
    options.timings.drain = 500ms;
    return options;
}

// Speech continues through the hang and after it. Each millisecond must end up in exactly one
// final, which fails both if swallowed audio is lost and if answered audio is transcribed again.
TEST(Hang, IsNoticedAndTheAudioItSwallowedIsTranscribedOnceOnReturn) {
    TrustedFake fake(narrating());
    Relay relay(fake->port());
    LogCapture logs;
    Recording rec(relay.url(), mono_16k(), hang_options(1s));
    Speaker speaker(*rec.sender);
    // Two finals before the hold make sure that part of the speech is already answered, so the
    // resend has to begin in the middle of the recording.
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_final", 2, 20s));

    relay.hold();
    // Noticed while the network is still gone; past the quick reconnects the supervisor keeps trying.
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_retrying", 1, 20s));
    EXPECT_TRUE(logs.contains("ws recv: no message from the service for 1s while audio went out"));
    // Counted while the relay is still held, so the two further finals awaited below must come
    // from after the return.
    const auto finals_before = rec.app.shell.events_named("transcript_final").size();

    relay.resume();
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_connected", 2, 20s));
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_final", finals_before + 2, 20s));
    // The speaker stops before the sender is released, so the recorded bytes are complete and none
    // of them is sent into a closed channel.
    speaker.stop();
    rec.sender->release();
    ASSERT_TRUE(rec.finished(30s));

    const auto spoken = speaker.spoken();
    EXPECT_TRUE(covered_once(spans_of(rec.app.shell), ms_of(spoken)));
    EXPECT_TRUE(rec.app.shell.events_named("transcript_gap").empty());
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
    // The last connection carried the rest of the speech from where the service's answers had stopped.
    std::string last_audio;
    for (auto& c : fake->connections())
        if (c.upgraded && c.audio_bytes > 0) last_audio = c.audio();
    // Being a suffix of the speech means the resend had no repeated, missing or reordered bytes up
    // to the very end.
    EXPECT_TRUE(spoken.ends_with(last_audio));
    EXPECT_TRUE(logs.contains("ms of audio sent but never answered, to go out again from "));
}

struct EndCase {
    const char* name;
    bool noticed_first;  // the hang was noticed before the recording stopped
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class HangAtTheEnd : public testing::TestWithParam<EndCase> {};

// The service stays silent after the stop, so whatever it left unanswered can only be reported as
// lost, whether or not the hang had been detected by then.
TEST_P(HangAtTheEnd, TheAudioTheServiceNeverAnsweredIsAGap) {
    const auto& c = GetParam();
    TrustedFake fake(narrating());
    Relay relay(fake->port());
    // A limit of one second lets the hang be noticed during speech. One minute is far longer than
    // this part of the test takes, so the stop comes first.
    Recording rec(relay.url(), mono_16k(), hang_options(c.noticed_first ? 1s : 1min));
    std::string spoken;
    {
        Speaker speaker(*rec.sender);
        ASSERT_TRUE(rec.app.shell.wait_for("transcript_final", 2, 20s));
        relay.hold();
        if (c.noticed_first) {
            ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
        } else {
            // Speech that went into the dead socket.
            for (int i = 0; i < 2000 && relay.waiting_from_client() == 0; ++i) std::this_thread::sleep_for(10ms);
            ASSERT_GT(relay.waiting_from_client(), 0u);
        }
        speaker.stop();
        spoken = speaker.spoken();
    }
    rec.sender->release();  // the service never comes back
    ASSERT_TRUE(rec.finished(30s));

    // The finals received before the hang and the one gap after them must meet exactly and reach
    // the end of the speech. The gap may not overlap an answered line.
    EXPECT_TRUE(covered_once(spans_of(rec.app.shell), ms_of(spoken)));
    auto gaps = rec.app.shell.events_named("transcript_gap");
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_GT(gaps[0].payload["duration_ms"].get<std::int64_t>(), 0);
    // The error comes last, after the gap, as it does when no connection ever worked.
    EXPECT_EQ(rec.app.shell.events().back().event, "transcript_error");
}

INSTANTIATE_TEST_SUITE_P(Cases, HangAtTheEnd,
                         testing::Values(EndCase{"stopped_after_the_hang_was_noticed", true},
                                         EndCase{"stopped_before_it_was_noticed", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
