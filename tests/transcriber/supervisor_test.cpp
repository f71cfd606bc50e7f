#include "support/test_app.h"
#include "transcriber/deepgram/transcriber.h"
#include "transcriber/stt_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace dg = pendro::transcriber::deepgram;
namespace fs = pendro::fake_stt;
using pendro::testing::LogCapture;
using pendro::testing::opening;
using pendro::testing::refusing;
using pendro::testing::results_json;
using pendro::testing::TrustedFake;
using namespace std::chrono_literals;

namespace {

struct Recording {
    pendro::testing::TestApp app;
    std::optional<pendro::audio::AudioSender> sender;
    std::optional<dg::DeepgramTranscriber> transcriber;

    Recording(const std::string& url, dg::TranscriberConfig config) {
        auto [s, r] = pendro::audio::make_audio_channel();
        sender.emplace(std::move(s));
        dg::TranscriberOptions options;
        options.service_url = url;
        options.timings = pendro::testing::fast_timings();
        auto started = dg::DeepgramTranscriber::create(*app.app, "meeting-7", std::move(config), std::move(r), options);
        EXPECT_TRUE(started.ok()) << started.error();
        if (started) transcriber.emplace(started.value());
    }
    bool finished(std::chrono::seconds limit = 20s) {
        return transcriber && transcriber->finished().wait_for(limit) == std::future_status::ready;
    }
};

dg::TranscriberConfig stereo_48k() { return {{}, std::string("tok"), 48000, 2, false}; }

TEST(ReconnectPause, DoublesFrom250) {
    EXPECT_EQ(dg::reconnect_pause(1, 250ms), 250ms);
    EXPECT_EQ(dg::reconnect_pause(2, 250ms), 500ms);
    EXPECT_EQ(dg::reconnect_pause(3, 250ms), 1000ms);
}

TEST(AudioMs, CountsDeliveredAudio) {
    EXPECT_EQ(dg::audio_ms(1'000'000, 48000, 2), 5208);
    EXPECT_EQ(dg::audio_ms(0, 48000, 2), 0);
    EXPECT_EQ(dg::audio_ms(1'000, 0, 2), 0);
    EXPECT_EQ(dg::audio_ms(UINT64_MAX, 1, 1), INT64_MAX / 2);
}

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

struct GiveUpCase {
    const char* name;
    fs::ConnectionScript script;
    std::string message_prefix;
};
void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

class GivesUp : public testing::TestWithParam<GiveUpCase> {};

TEST_P(GivesUp, AfterThreeReconnects) {
    const auto& c = GetParam();
    TrustedFake fake(fs::FakeSttOptions{{c.script}});
    LogCapture logs(pendro::log::Level::debug);
    Recording rec(fake->url(), stereo_48k());
    ASSERT_TRUE(rec.finished());

    auto reconnecting = rec.app.shell.events_named("transcript_reconnecting");
    ASSERT_EQ(reconnecting.size(), 3u);
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(reconnecting[n - 1].payload,
                  nlohmann::json({{"attempt", n}, {"max_attempts", 3}, {"meeting_id", "meeting-7"}}));
    auto errors = rec.app.shell.events_named("transcript_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload["meeting_id"], "meeting-7");
    const std::string message = errors[0].payload["message"];
    EXPECT_EQ(message.rfind("Gave up after 3 reconnect attempts: " + c.message_prefix, 0), 0u) << message;
    EXPECT_TRUE(logs.contains("deepgram WS drop (attempt 3/3): "));
    EXPECT_TRUE(logs.contains("deepgram live stream gave up: " + message));

    // Four connections, with at least 250, 500 and 1000 ms between them.
    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 4u);
    const std::chrono::milliseconds pauses[] = {250ms, 500ms, 1000ms};
    for (int i = 0; i < 3; ++i) EXPECT_GE(seen[i + 1].accepted_at - seen[i].accepted_at, pauses[i]);
    // The channel is closed for the pump now.
    EXPECT_FALSE(rec.sender->send({{1, 2}, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GivesUp,
    testing::Values(GiveUpCase{"token_rejected", refusing(401), "ws connect: HTTP 401 Unauthorized — "},
                    GiveUpCase{"every_connection_refused", opening(fs::ConnectionScript::Open::reset), "ws connect: "},
                    GiveUpCase{"every_connection_dropped", opening(fs::ConnectionScript::Open::drop),
                               "ws stream ended"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Transcriber, SegmentTimesContinueAcrossAReconnect) {
    // 48 kHz stereo: the first connection delivers 1,000,000 bytes (5208 ms) and drops.
    fs::ConnectionScript first;
    first.replies = {{1, results_json(false, "before the drop", 0.5, 0.25)}};
    first.drop_after_audio_bytes = 1'000'000;
    fs::ConnectionScript second;
    second.replies = {{1, results_json(true, "after the drop", 0.5, 0.25)}};
    second.after_close_stream = {R"({"type":"Metadata","request_id":"r2","duration":0.5,"channels":2})"};
    TrustedFake fake(fs::FakeSttOptions{{first, second}});
    Recording rec(fake->url(), stereo_48k());

    for (int i = 0; i < 200; ++i) rec.sender->send({std::vector<std::int16_t>(2500, 7), 2});
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_reconnecting", 1, 20s));
    rec.sender->send({std::vector<std::int16_t>(960, 7), 2});
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_final", 1, 20s));
    rec.sender->release();
    ASSERT_TRUE(rec.finished());

    auto partial = rec.app.shell.events_named("transcript_partial").at(0).payload;
    EXPECT_EQ(partial["start_ms"], 500);
    EXPECT_EQ(partial["end_ms"], 750);
    auto final = rec.app.shell.events_named("transcript_final").at(0).payload;
    EXPECT_EQ(final["start_ms"], 5708);
    EXPECT_EQ(final["end_ms"], 5958);
    EXPECT_EQ(final["channel"], 0);
    EXPECT_EQ(rec.app.shell.events_named("transcript_connected").size(), 2u);
    EXPECT_EQ(rec.app.shell.events_named("transcript_metadata").size(), 1u);
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].audio_bytes, 1'000'000u);
    EXPECT_EQ(seen[1].audio_bytes, 1920u);
}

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
    EXPECT_EQ(seen[1].texts(), std::vector<std::string>{R"({"type":"CloseStream"})"});
    // The final messages were emitted before the finished signal.
    auto events = rec.app.shell.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].event, "transcript_final");
    EXPECT_EQ(events.back().event, "transcript_metadata");
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
}

TEST(Transcriber, FinishedWaitsForTheDrainWhenTheServiceIsSilent) {
    fs::ConnectionScript script;
    script.ignore_close_stream = true;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Recording rec(fake->url(), stereo_48k());
    ASSERT_TRUE(rec.app.shell.wait_for("transcript_connected"));
    rec.sender->release();
    ASSERT_TRUE(fake->wait_until([](auto& c) { return !c.empty() && !c[0].texts().empty(); }));
    // CloseStream is out, but the drain still waits for an answer.
    EXPECT_EQ(rec.transcriber->finished().wait_for(0s), std::future_status::timeout);
    ASSERT_TRUE(rec.finished());
    EXPECT_TRUE(rec.app.shell.events_named("transcript_error").empty());
}

}  // namespace
