/*
 * Runs the transcriber connection against a fake speech service and checks four things: the
 * outcome it returns, the events it raises on the fake shell, what the fake received, and what
 * audio went back into the channel. The first tests call the URL and header helpers directly,
 * without a network. The connection tests set up a fake and a Client, adjust the settings, call
 * start(), queue audio before or after that, and take the outcome with finish(). Releasing the
 * sender marks the end of the audio and leads to CloseStream and the drain. Expected times follow
 * from sample counts, mostly at 16 kHz mono.
 */
#include "support/fake_shell.h"
#include "support/test_app.h"
#include "transcriber/deepgram/connection.h"
#include "transcriber/relay.h"
#include "transcriber/stt_support.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dg = pendro::transcriber::deepgram;
namespace fs = pendro::fake_stt;
namespace asio = boost::asio;
using pendro::testing::LogCapture;
using pendro::testing::opening;
using pendro::testing::refusing;
using pendro::testing::results_json;
using pendro::testing::TrustedFake;
using namespace std::chrono_literals;

namespace {

// The check that the log does not hold the token spells this value out again, so the two must
// change together.
constexpr const char* kToken = "secret-token";

// ---- the address and the header ------------------------------------------

struct UrlCase {
    const char* name;
    // Filled by position below: keyterms, token, sample rate, channels, and the flag that adds
    // mip_opt_out.
    dg::TranscriberConfig config;
    std::string expected_query;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class ListenUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ListenUrl, CarriesTheFormatAndOptions) {
    const auto& c = GetParam();
    // The whole address is compared as text, so the order of the parameters is part of what is
    // checked.
    EXPECT_EQ(dg::listen_url("wss://stt.example", c.config), "wss://stt.example/v1/listen?" + c.expected_query);
}

// Shared by all the cases below. It comes after the channel and keyterm parameters, and
// mip_opt_out comes after it.
const std::string kTail =
    "&interim_results=true&punctuate=true&smart_format=true&endpointing=800&utterances=true&no_logging=true";

// The multichannel parameter appears with two channels and not with one. Of the three keyterms, "
// Alpha " is trimmed, the empty one leaves no parameter, and "Q+A plan" becomes Q%2BA%20plan: a
// bare plus could be read back as a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenUrl,
    testing::Values(UrlCase{"mono",
                            {{}, kToken, 16000, 1, false},
                            "model=nova-3-general&encoding=linear16&sample_rate=16000&channels=1" + kTail},
                    UrlCase{"stereo",
                            {{}, kToken, 48000, 2, false},
                            "model=nova-3-general&encoding=linear16&sample_rate=48000&channels=2&multichannel=true" +
                                kTail},
                    UrlCase{"keyterms",
                            {{" Alpha ", "", "Q+A plan"}, kToken, 48000, 1, false},
                            "model=nova-3-general&encoding=linear16&sample_rate=48000&channels=1&keyterm=Alpha"
                            "&keyterm=Q%2BA%20plan" +
                                kTail},
                    UrlCase{"privacy",
                            {{}, kToken, 44100, 2, true},
                            "model=nova-3-general&encoding=linear16&sample_rate=44100&channels=2&multichannel=true" +
                                kTail + "&mip_opt_out=true"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(KeytermQuery, EncodesEveryByteButTheUnreserved) {
    EXPECT_EQ(dg::keyterm_query({}), "");
    // The second term is a tab and U+3000, the ideographic space in UTF-8, so trimming has to know
    // more than ASCII blanks. Terms with nothing left add no parameter.
    EXPECT_EQ(dg::keyterm_query({" ", "\t\xE3\x80\x80"}), "");
    // Encoding goes byte by byte: the é is two bytes in UTF-8 and becomes %C3%A9, and the slash
    // becomes %2F.
    EXPECT_EQ(dg::keyterm_query({"a-b.c_d~e", "caf\xC3\xA9/x"}), "&keyterm=a-b.c_d~e&keyterm=caf%C3%A9%2Fx");
}

TEST(SubprotocolHeader, RefusesControlBytes) {
    EXPECT_EQ(dg::subprotocol_header("abc").value(), "token, abc");
    EXPECT_TRUE(dg::subprotocol_header("a\tb\x80\xFF").ok());
    // The token ends up in a header line, where a line break would start another header. The
    // length is given for the string with a NUL because the constructor would otherwise stop there
    // and leave a plain "a", which is accepted.
    for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3),
                                   std::string("a\x7F"), std::string("a\x1F"), std::string("\x08")})
        EXPECT_FALSE(dg::subprotocol_header(bad).ok()) << bad;
}

TEST(WssUrl, SplitsHostPortAndTarget) {
    auto t = dg::parse_wss_url("wss://api.example.com/v1/listen?a=1");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value().host, "api.example.com");
    EXPECT_EQ(t.value().port, "443");
    EXPECT_EQ(t.value().target, "/v1/listen?a=1");
    auto v6 = dg::parse_wss_url("wss://[::1]:8443/x");
    ASSERT_TRUE(v6.ok());
    // The brackets belong to the URL's syntax and are taken off, so the host is the bare address.
    EXPECT_EQ(v6.value().host, "::1");
    EXPECT_EQ(v6.value().port, "8443");
    // In order: two wrong schemes, no host, a port below and one above the range 1 to 65535, user
    // information, and a space in the target.
    for (const char* bad : {"ws://host/x", "https://host", "wss://:99/x", "wss://host:0/x", "wss://host:99999/x",
                            "wss://user@host/x", "wss://host/a b"})
        EXPECT_FALSE(dg::parse_wss_url(bad).ok()) << bad;
}

// ---- one connection against the fake service --------------------------------

pendro::audio::AudioChunk chunk_of(std::size_t samples, std::int16_t value = 1, std::uint16_t channels = 1) {
    // The count is of 16-bit values over all channels together, so a chunk is twice that many
    // bytes, and a stereo chunk lasts half as long as a mono one of the same count.
    return {std::vector<std::int16_t>(samples, value), channels};
}

// Holds all that one connection needs, with a thread of its own to run it, so the test's thread is
// free to send audio, wait for events and steer the fake meanwhile.
struct Client {
    pendro::testing::FakeShell shell;
    asio::io_context io;
    // Keeps run() from returning while no connection has been started. It has to be declared
    // before the thread, which calls run() as soon as it is constructed.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    std::string meeting = "meeting-1";
    std::string token = kToken;
    // Most expected numbers build on this format: 16 samples, or 32 bytes, are one millisecond, so
    // 800 samples are 50 ms and 1,600 bytes.
    dg::TranscriberConfig config{{}, kToken, 16000, 1, false};
    dg::ConnectionSettings settings;
    std::optional<pendro::audio::AudioSender> sender;
    std::optional<pendro::audio::AudioReceiver> receiver;

    explicit Client(const std::string& url) {
        settings.service_url = url;
        settings.timings = pendro::testing::fast_timings();
        // The channel exists before any connection does, so a test can queue audio ahead of
        // start(). The receiving end stays here too, which lets a test poll for what a failed
        // connection put back.
        auto [s, r] = pendro::audio::make_audio_channel();
        sender.emplace(std::move(s));
        receiver.emplace(std::move(r));
    }
    // When a test gives up early, its connection may still be running. stop() makes run() return
    // without waiting for it, and the join keeps the thread from touching members that are about
    // to go.
    ~Client() {
        work.reset();
        io.stop();
        thread.join();
    }
    // The offset is where this connection's audio begins in the meeting, and event times are
    // counted from it. An exception that leaves the coroutine travels through the future and is
    // thrown again in finish(). Settings and config are to be final by the time this is called.
    std::future<dg::ConnectionOutcome> start(std::int64_t offset_ms = 0) {
        return asio::co_spawn(
            asio::make_strand(io),
            dg::run_transcriber_connection(shell, meeting, token, config, *receiver, offset_ms, settings),
            asio::use_future);
    }
    // Fails the test if the outcome takes more than 20 seconds. get() empties the future, so this
    // works once for each start().
    dg::ConnectionOutcome finish(std::future<dg::ConnectionOutcome>& f) {
        EXPECT_EQ(f.wait_for(20s), std::future_status::ready);
        return f.get();
    }
};

// When the fake received each KeepAlive, and the last audio before them.
struct KeepAlives {
    std::vector<fs::Clock::time_point> at;
    fs::Clock::time_point last_audio{};
};
// Each binary message overwrites last_audio, so it is the audio before the KeepAlives only if none
// followed them. Without audio it stays at the clock's epoch. Other text messages, such as
// CloseStream, are left out.
KeepAlives keepalives_of(const fs::ReceivedConnection& seen) {
    KeepAlives out;
    for (auto& m : seen.messages) {
        if (m.binary) out.last_audio = m.at;
        if (!m.binary && m.data == R"({"type":"KeepAlive"})") out.at.push_back(m.at);
    }
    return out;
}

struct StreamCase {
    const char* name;
    dg::TranscriberConfig config;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamsToTheFake : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamsToTheFake, SendsQueryTokenAudioAndCloseStream) {
    // The second option is the token the fake insists on, so a connection that offered another one
    // would be refused here.
    TrustedFake fake(fs::FakeSttOptions{{}, kToken});
    Client run(fake->url());
    run.config = GetParam().config;
    auto outcome_future = run.start();
    // Waiting for the connection first means the audio is streamed live; the next test covers
    // audio that was queued beforehand.
    ASSERT_TRUE(run.shell.wait_for("transcript_connected"));
    const std::vector<std::int16_t> samples = {1, -2, 0x1234, INT16_MIN, INT16_MAX, 0};
    run.sender->send({samples, run.config.channels});
    run.sender->send(chunk_of(800, -1, run.config.channels));
    run.sender->release();
    auto outcome = run.finish(outcome_future);

    EXPECT_FALSE(outcome.error) << *outcome.error;
    // Six samples and 800 samples at two bytes each. Stereo gives the same totals because the
    // samples count both channels.
    EXPECT_EQ(outcome.bytes_sent, 12u + 1600u);
    auto seen = fake->connections();
    ASSERT_EQ(seen.size(), 1u);
    const auto url = dg::listen_url(fake->url(), run.config);
    // The fake sees only the path and query of the request, so the scheme and host are cut from
    // the expected address.
    EXPECT_EQ(seen[0].target, url.substr(url.find("/v1/listen")));
    EXPECT_EQ(seen[0].protocol, std::string("token, ") + kToken);
    EXPECT_EQ(seen[0].server_name, std::nullopt);  // no server name for an address
    // Samples travel as little-endian 16-bit values: 0x1234 goes out as 34 12, -2 as FE FF,
    // INT16_MIN as 00 80. The second chunk is all -1, hence 1,600 bytes of FF.
    const std::string expected_audio("\x01\x00\xFE\xFF\x34\x12\x00\x80\xFF\x7F\x00\x00", 12);
    EXPECT_EQ(seen[0].audio(), expected_audio + std::string(1600, '\xFF'));
    EXPECT_EQ(seen[0].texts(), std::vector<std::string>{R"({"type":"CloseStream"})"});
    EXPECT_EQ(run.shell.events_named("transcript_connected").at(0).payload,
              nlohmann::json({{"meeting_id", "meeting-1"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamsToTheFake,
                         testing::Values(StreamCase{"mono", {{}, kToken, 16000, 1, false}},
                                         StreamCase{"stereo_keyterms_privacy",
                                                    {{" Alpha ", "", "Q+A plan"}, kToken, 48000, 2, true}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Connection, QueuedChunksGoOutBeforeCloseStream) {
    TrustedFake fake;
    Client run(fake->url());
    for (int i = 0; i < 3; ++i) run.sender->send(chunk_of(100, static_cast<std::int16_t>(i + 1)));
    // The channel is ended before the connection even starts. The connection must still empty the
    // queue before it acts on the end, or the last words of a meeting would be lost.
    run.sender->release();
    auto f = run.start();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.bytes_sent, 600u);
    auto seen = fake->connections().at(0);
    ASSERT_EQ(seen.messages.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(seen.messages[i].binary);
    EXPECT_EQ(seen.messages[3].data, R"({"type":"CloseStream"})");
}

TEST(Connection, SegmentsWhileStreamingAndFinalMessagesDuringTheDrain) {
    fs::ConnectionScript script;
    // The number is how many bytes of audio the fake must have before it replies, so the one chunk
    // of 320 bytes sets this off. The results are an interim at 1.5 s lasting 0.25 s, on channel
    // 1.
    script.replies = {{2, results_json(false, "hello", 1.5, 0.25, 1)}};
    // These two go out only in answer to CloseStream, so they reach the client while it drains.
    script.after_close_stream = {results_json(true, "hello world", 1.5, 0.5, 1),
                                 R"({"type":"Metadata","request_id":"req-9","duration":2.0,"channels":2})"};
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    LogCapture logs(pendro::log::Level::debug);
    auto f = run.start(60000);
    run.sender->send(chunk_of(160));
    // Without this wait the release could overtake the interim, which would then arrive in the
    // drain and not while streaming.
    ASSERT_TRUE(run.shell.wait_for("transcript_partial"));
    run.sender->release();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error);

    auto partial = run.shell.events_named("transcript_partial").at(0).payload;
    // The meeting offset of 60,000 ms plus the 1.5 s start within this connection; the end adds
    // another 250 ms. The final below lasts 0.5 s and so ends at 62,000.
    EXPECT_EQ(partial["start_ms"], 61500);
    EXPECT_EQ(partial["end_ms"], 61750);
    EXPECT_EQ(partial["channel"], 1);
    auto final = run.shell.events_named("transcript_final");
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].payload["transcript"], "hello world");
    EXPECT_EQ(final[0].payload["end_ms"], 62000);
    auto metadata = run.shell.events_named("transcript_metadata");
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].payload,
              nlohmann::json(
                  {{"meeting_id", "meeting-1"}, {"request_id", "req-9"}, {"duration_seconds", 2.0}, {"channels", 2}}));
    EXPECT_TRUE(logs.contains("deepgram · sending CloseStream, draining for final messages"));
    EXPECT_TRUE(logs.contains("deepgram metadata (drain) · request_id=req-9 duration=2.000s channels=2"));
    EXPECT_TRUE(logs.contains("deepgram drain · clean close"));
    // The log may say that the token subprotocol was offered, but must not show the token itself.
    EXPECT_FALSE(logs.contains("secret-token"));
    EXPECT_TRUE(logs.contains("subproto=token "));
}

TEST(Connection, DrainEndsAtItsLimitWhenTheServiceNeverAnswers) {
    fs::ConnectionScript script;
    script.ignore_close_stream = true;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    run.settings.timings.drain = 300ms;
    LogCapture logs(pendro::log::Level::debug);
    run.sender->release();
    auto f = run.start();
    auto outcome = run.finish(f);
    // Running into the drain limit is no error: the audio has been sent, and only closing messages
    // may be missing.
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(logs.contains("deepgram drain · timeout") ||
                logs.contains("deepgram drain · timed out waiting for Close/Metadata"));
    // The client closed its side afterwards.
    EXPECT_TRUE(fake->wait_until([](auto& c) { return c.size() == 1 && c[0].ended; }));
}

struct FailureCase {
    const char* name;
    fs::ConnectionScript script;
    std::string expected_prefix;
    std::string expected_whole;  // when the whole text is known
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedConnection : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedConnection, EndsWithTheErrorText) {
    const auto& c = GetParam();
    TrustedFake fake(fs::FakeSttOptions{{c.script}});
    Client run(fake->url());
    // Ends the stalled case quickly, and is the 0.3s in its expected text.
    run.settings.timings.connect_limit = 300ms;
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    if (!c.expected_whole.empty()) {
        EXPECT_EQ(*outcome.error, c.expected_whole);
    }
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the prefix.
    EXPECT_EQ(outcome.error->rfind(c.expected_prefix, 0), 0u) << *outcome.error;
    EXPECT_EQ(outcome.bytes_sent, 0u);
}

// The service's body is trimmed before it is quoted, and a byte that is not valid UTF-8 is
// replaced by U+FFFD, the bytes EF BF BD, so the message stays valid text. A socket dropped after
// the upgrade counts as a stream that ended, not as a failed connect.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedConnection,
    testing::Values(FailureCase{"refused_without_body", refusing(401, ""), "",
                                "ws connect: HTTP 401 Unauthorized — Deepgram said: <no body>"},
                    FailureCase{"refused_with_body", refusing(403, "  key expired \n"), "",
                                "ws connect: HTTP 403 Forbidden — Deepgram said: key expired"},
                    FailureCase{"refused_with_invalid_utf8", refusing(400, "bad \xFF here"), "",
                                "ws connect: HTTP 400 Bad Request — Deepgram said: bad \xEF\xBF\xBD here"},
                    FailureCase{"reset", opening(fs::ConnectionScript::Open::reset), "ws connect: ", ""},
                    FailureCase{"stalled", opening(fs::ConnectionScript::Open::stall), "",
                                "ws connect: timed out during the TLS handshake after 0.3s"},
                    FailureCase{"dropped_after_upgrade", opening(fs::ConnectionScript::Open::drop), "",
                                "ws stream ended"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Connection, WrongTokenIsRefusedWithTheServiceBody) {
    TrustedFake fake(fs::FakeSttOptions{{}, std::string("another-token")});
    Client run(fake->url());
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(
        *outcome.error,
        R"(ws connect: HTTP 401 Unauthorized — Deepgram said: {"err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})");
}

TEST(Connection, UntrustedCertificateFailsTheConnect) {
    pendro::fake_stt::FakeStt untrusted;  // its CA is nowhere in the trust store
    TrustedFake other;                    // SSL_CERT_FILE names another CA
    // The client goes to the fake whose CA is not trusted, while the trust store names the other
    // one's. The failure therefore comes from checking the certificate, not from an absent trust
    // store.
    Client run(untrusted.url());
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->find("certificate verify failed"), std::string::npos) << *outcome.error;
}

TEST(Connection, AddressMustMatchTheCertificate) {
    // Signed for 127.0.0.1, ::1 and localhost only.
    fs::FakeSttOptions options;
    options.address = "127.0.0.2";
    TrustedFake fake(options);
    Client run(fake->url());
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->find("certificate verify failed"), std::string::npos) << *outcome.error;
}

TEST(Connection, HostNameIsCheckedAndSentAsServerName) {
    TrustedFake fake;
    Client run("wss://localhost:" + std::to_string(fake->port()));
    run.sender->release();
    auto f = run.start();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    // TLS carries a server name for host names but not for literal addresses, which is why the
    // streaming test expects none and this one does.
    EXPECT_EQ(fake->connections().at(0).server_name, "localhost");
}

TEST(Connection, AnAddressThatMakesNoRequestFailsBeforeAnyNetwork) {
    Client run("https://127.0.0.1:1");
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    // The prefix names the stage that failed: the address is turned down while the request is
    // built, before a connect to that port is tried.
    EXPECT_EQ(*outcome.error, "ws request build: URL scheme is not wss");
}

TEST(Connection, TokenWithALineFeedFailsBeforeAnyNetwork) {
    TrustedFake fake;
    Client run(fake->url());
    run.token = "abc\ndef";
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->rfind("subprotocol header: ", 0), 0u);
    // The fake saw no connection at all, so the token was checked before the socket was opened.
    EXPECT_TRUE(fake->connections().empty());
}

TEST(Connection, ServiceCloseDuringStreamingEndsTheConnection) {
    // The third option is the fake's idle limit. No audio is sent, and the test relies on no
    // KeepAlive going out within these 300 ms.
    TrustedFake fake(fs::FakeSttOptions{{}, std::nullopt, 300ms});
    Client run(fake->url());
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "ws closed by server: 1011 idle: no audio or KeepAlive received in time");
}

TEST(Connection, SendThatStallsTripsItsLimit) {
    fs::ConnectionScript script;
    script.stop_reading = true;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    run.settings.timings.send_limit = 300ms;
    // Far more than the socket buffers hold.
    for (int i = 0; i < 64; ++i) run.sender->send(chunk_of(512 * 1024));
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "ws send: timed out after 0.3s");
    // 64 chunks of 512 Ki samples are 64 MiB. Only chunks whose send completed are counted, so a
    // stall leaves the count below that.
    EXPECT_LT(outcome.bytes_sent, 64u * 1024 * 1024);
}

TEST(Connection, AMessageReceivedBeforeAFailedSendIsHandedOn) {
    // The service delivers a final and then reads no more (as a socket closed
    // during a sleep): the client's one big send fails while the final waits.
    fs::ConnectionScript script;
    // With a threshold of 0 bytes the fake replies without waiting for audio, so the final is
    // already on its way when the big send begins to stall.
    script.replies = {{0, results_json(true, "said before the sleep", 1.0, 0.5)}};
    script.stop_reading = true;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    run.settings.timings.send_limit = 500ms;
    // A single message of 16 MiB keeps the client inside one send until the limit cuts it off.
    run.sender->send(chunk_of(8 * 1024 * 1024));  // far more than the socket buffers hold
    auto f = run.start();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "ws send: timed out after 0.5s");
    // Shows that the fake did deliver the final, so a missing event below would be the client's
    // loss.
    EXPECT_EQ(fake->connections().at(0).sent.size(), 1u);

    auto finals = run.shell.events_named("transcript_final");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].payload["transcript"], "said before the sleep");
    EXPECT_EQ(finals[0].payload["start_ms"], 1000);
}

TEST(Connection, AMessageReceivedBeforeAFailedKeepAliveIsHandedOn) {
    // The service answers the audio, and its answer waits at a relay that then
    // forwards nothing either way; KeepAlives, back to back, fill the socket
    // until one of them stalls, and only then does the answer arrive.
    fs::ConnectionScript script;
    // 1,600 bytes are exactly the one chunk of 800 samples sent below.
    script.replies = {{1600, results_json(true, "said before the network went", 1.0, 0.5)}};
    TrustedFake fake(fs::FakeSttOptions{{script}});
    pendro::testing::Relay relay(fake->port());
    Client run(relay.url());
    run.settings.timings.keepalive_after = 0ms;
    // Has to outlast the polling below: the answer is let through after a stall is noticed and
    // before this limit ends the connection.
    run.settings.timings.send_limit = 4s;
    run.settings.timings.unacked_limit = 0ms;  // the stalled write, not the socket's own timeout, ends it
    auto f = run.start();
    ASSERT_TRUE(run.shell.wait_for("transcript_connected"));
    // Held before the audio goes out, so the answer to it cannot slip through to the client.
    relay.hold_to_client();
    run.sender->send(chunk_of(800));
    // The answer must have left the fake before the other direction is held as well; otherwise the
    // audio itself might be stuck at the relay and never be answered.
    ASSERT_TRUE(fake->wait_until([](auto& c) { return c.size() == 1 && c[0].sent.size() == 1; }));
    relay.hold();
    // The KeepAlives pile up in the client's socket until a write stalls there.
    std::size_t queued = 0;
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(100ms);
        const auto now = relay.queued_at_clients();
        // The same non-zero count at two polls 100 ms apart means nothing more fits and a write is
        // stuck. Zero does not count, since at first nothing has piled up. After 600 polls, about
        // a minute, the loop gives up.
        if (now > 0 && now == queued) break;
        queued = now;
    }
    relay.resume_to_client();
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    // The text names the KeepAlive and not an audio send, so it was the KeepAlive's write that
    // stalled.
    EXPECT_EQ(*outcome.error, "ws keepalive: timed out after 4s");

    auto finals = run.shell.events_named("transcript_final");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].payload["transcript"], "said before the network went");
}

// The service read no more: what it never answered, then the chunk whose send
// failed, go back to the head of the channel, ahead of what still waited there.
TEST(Connection, UnansweredAudioAndTheFailedChunkGoBackToTheHeadInOrder) {
    fs::ConnectionScript script;
    script.stop_reading = true;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    run.settings.timings.send_limit = 300ms;
    run.sender->send(chunk_of(160, 9));
    run.sender->send(chunk_of(8 * 1024 * 1024, 1));  // far more than the socket buffers hold
    run.sender->send(chunk_of(16, 2));
    run.sender->send(chunk_of(16, 3));
    auto f = run.start(5000);
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "ws send: timed out after 0.3s");
    // Only the first chunk, 160 samples of two bytes, was sent whole.
    EXPECT_EQ(outcome.bytes_sent, 320u);
    // Those 160 samples are 10 ms. The chunk whose send failed goes back as well but is not
    // counted here: it alone would be over 500 seconds.
    EXPECT_EQ(outcome.returned_ms, 10);
    EXPECT_EQ(outcome.resume.offset_ms, 5000) << "nothing was answered: the next connection starts where this one did";

    // The first sample and the length are enough to tell the four chunks apart and to show that
    // none was split, lost or moved.
    std::vector<std::pair<std::int16_t, std::size_t>> waiting;
    pendro::audio::AudioChunk chunk;
    while (run.receiver->poll(chunk) == pendro::audio::AudioReceiver::Poll::chunk)
        waiting.emplace_back(chunk.samples.front(), chunk.samples.size());
    EXPECT_EQ(waiting,
              (std::vector<std::pair<std::int16_t, std::size_t>>{{9, 160}, {1, 8 * 1024 * 1024}, {2, 16}, {3, 16}}));
}

// A service that never answers: the connection keeps at most half the bound
// of what it sent, and what it let go is a gap once the connection fails.
TEST(Connection, UnansweredAudioKeptIsBoundedAndWhatWentIsAGapOnFailure) {
    fs::ConnectionScript script;
    // Ten chunks of 1,600 bytes, so the fake drops the connection only once it has received them
    // all.
    script.drop_after_audio_bytes = 10 * 1600;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    // Half of this is 1,600 samples, or 100 ms, which is two of the chunks sent here.
    run.settings.queue_limit_samples = 3200;  // 200 ms
    for (int i = 1; i <= 10; ++i) run.sender->send(chunk_of(800, static_cast<std::int16_t>(i)));
    auto f = run.start(1000);
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.returned_ms, 100);
    // Ten chunks of 50 ms make 500 ms. The last two are kept and go back, and the first eight, 400
    // ms from 1,000 on, become the gap. The next connection resumes at 1,400, right where the gap
    // ends.
    EXPECT_EQ(outcome.resume.offset_ms, 1400);
    auto gaps = run.shell.events_named("transcript_gap");
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].payload, nlohmann::json({{"duration_ms", 400}, {"meeting_id", "meeting-1"}, {"start_ms", 1000}}));
    std::vector<std::int16_t> waiting;
    pendro::audio::AudioChunk chunk;
    while (run.receiver->poll(chunk) == pendro::audio::AudioReceiver::Poll::chunk) waiting.push_back(chunk.samples[0]);
    EXPECT_EQ(waiting, (std::vector<std::int16_t>{9, 10}));
}

// Finals cover the audio up to their end; past it, the audio goes back.
TEST(Connection, AudioAFinalCoveredIsNotHandedBack) {
    fs::ConnectionScript script;
    // The final runs from 0 to 75 ms, so it ends halfway through the second 50 ms chunk.
    script.replies = {{3200, results_json(true, "", 0.0, 0.075)}};  // a final without words covers too
    script.drop_after_audio_bytes = 3200;
    TrustedFake fake(fs::FakeSttOptions{{script}});
    Client run(fake->url());
    auto f = run.start(1000);
    run.sender->send(chunk_of(800, 1));
    run.sender->send(chunk_of(800, 2));
    auto outcome = run.finish(f);
    ASSERT_TRUE(outcome.error);
    // The start at 1,000 ms plus the 75 ms covered. Of the 100 ms sent, 25 ms are still
    // unanswered.
    EXPECT_EQ(outcome.resume.offset_ms, 1075);
    EXPECT_EQ(outcome.returned_ms, 25);
    pendro::audio::AudioChunk chunk;
    ASSERT_EQ(run.receiver->poll(chunk), pendro::audio::AudioReceiver::Poll::chunk);
    // 75 ms are 1,200 samples: the whole first chunk and 400 samples of the second. A chunk is cut
    // where the final ends, so its other 400 samples come back.
    EXPECT_EQ(chunk.samples, std::vector<std::int16_t>(400, 2)) << "the second chunk from 75 ms on";
    EXPECT_EQ(run.receiver->poll(chunk), pendro::audio::AudioReceiver::Poll::empty);
}

TEST(Connection, KeepAlivesHoldASilentConnectionOpen) {
    // Scaled down: the service drops a socket idle for 1.5 s; KeepAlives come 0.5 s after the last message.
    TrustedFake fake(fs::FakeSttOptions{{}, std::nullopt, 1500ms});
    Client run(fake->url());
    run.settings.timings.keepalive_after = 500ms;
    auto f = run.start();
    ASSERT_TRUE(run.shell.wait_for("transcript_connected"));
    // Audio flowing every 20 ms: no KeepAlive.
    for (int i = 0; i < 25; ++i) {
        // 320 samples are 20 ms of audio, sent every 20 ms as live capture would. Each send puts
        // off the next KeepAlive, so none falls due during this half second.
        run.sender->send(chunk_of(320));
        std::this_thread::sleep_for(20ms);
    }
    // Audio still on its way would make the check for texts too early to mean anything.
    const auto audio_seen = fake->wait_until([](auto& c) { return c.size() == 1 && c[0].audio_bytes == 25u * 640; });
    ASSERT_TRUE(audio_seen);
    EXPECT_TRUE(fake->connections()[0].texts().empty());
    // Silence three times the idle limit.
    std::this_thread::sleep_for(4500ms);
    run.sender->release();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error) << *outcome.error;

    auto seen = fake->connections().at(0);
    EXPECT_FALSE(seen.idle_closed);
    const auto [keepalives, last_audio] = keepalives_of(seen);
    // Stops the test here if there are too few, because front() on an empty vector is undefined.
    // About nine would fit into the silence, so the bound leaves room for a slow machine.
    ASSERT_GE(keepalives.size(), 3u);
    // Measured where the fake receives, so allow for delivery jitter.
    EXPECT_GE(keepalives.front() - last_audio, 400ms);
    // No audio may follow the first KeepAlive; the interval measured above makes sense only if
    // that holds.
    for (auto& m : seen.messages) {
        if (m.binary) {
            EXPECT_LT(m.at, keepalives.front());
        }
    }
    EXPECT_EQ(seen.texts().back(), R"({"type":"CloseStream"})");
}

}  // namespace

namespace {

TEST(Connection, LocalServiceAnswersWithScriptedText) {
    fs::FakeSttOptions options;
    options.narrate = true;
    TrustedFake fake(options);
    Client run(fake->url());
    auto f = run.start();
    // 2.5 s of 16 kHz mono: one scripted line, then Metadata at the close.
    for (int i = 0; i < 25; ++i) run.sender->send(chunk_of(1600));
    run.sender->release();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(run.shell.events_named("transcript_partial").size(), 1u);
    auto final = run.shell.events_named("transcript_final");
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].payload["start_ms"], 0);
    // The scripted line covers 2 s. The remaining 0.5 s gets no text here, though the metadata
    // counts it, so the duration is 2.5.
    EXPECT_EQ(final[0].payload["end_ms"], 2000);
    auto metadata = run.shell.events_named("transcript_metadata");
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].payload["duration_seconds"], 2.5);
}

TEST(Connection, LocalServiceFlushesItsTailAtTheClose) {
    fs::FakeSttOptions options;
    options.narrate = true;
    options.narrate_close = true;
    TrustedFake fake(options);
    Client run(fake->url());
    auto f = run.start();
    for (int i = 0; i < 25; ++i) run.sender->send(chunk_of(1600));
    run.sender->release();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error);
    auto finals = run.shell.events_named("transcript_final");
    ASSERT_EQ(finals.size(), 2u);
    // The tail is what the first line left over: from 2.0 s to the end of the audio at 2.5 s.
    EXPECT_EQ(finals[1].payload["start_ms"], 2000);
    EXPECT_EQ(finals[1].payload["end_ms"], 2500);
    EXPECT_EQ(finals[1].payload["transcript"], "These are the last words before the stream closed.");
    // Sent after the CloseStream, before the metadata.
    const auto seen = fake->connections().at(0);
    ASSERT_GE(seen.texts().size(), 1u);
    EXPECT_EQ(seen.texts().back(), R"({"type":"CloseStream"})");
    // In order: the interim, the final, the final for the tail and the metadata, which is why the
    // checks below look at positions 2 and 3.
    ASSERT_EQ(seen.sent.size(), 4u);
    EXPECT_NE(seen.sent[2].find("last words before the stream closed"), std::string::npos);
    EXPECT_NE(seen.sent[3].find("Metadata"), std::string::npos);
}

// Half a line's audio: its interim comes then only when asked for midway; the final waits for the rest.
TEST(Connection, LocalServiceSendsTheInterimMidwayWhenAsked) {
    for (const bool midway : {false, true}) {
        fs::FakeSttOptions options;
        options.narrate = true;
        options.narrate_interim_midway = midway;
        TrustedFake fake(options);
        Client run(fake->url());
        auto f = run.start();
        // 1.5 s of 16 kHz mono, then 1 s more: one line of 2 s in all.
        for (int i = 0; i < 15; ++i) run.sender->send(chunk_of(1600));
        // 15 chunks of 3,200 bytes. Only when the fake has all 1.5 s can the checks below tell an
        // interim that was held back from one that has not come yet.
        ASSERT_TRUE(fake->wait_until([](const auto& c) { return !c.empty() && c[0].audio_bytes >= 48000; }));
        if (midway)
            EXPECT_TRUE(fake->wait_until([](const auto& c) { return c[0].sent.size() == 1; }));
        else
            EXPECT_EQ(fake->connections().at(0).sent.size(), 0u);
        for (int i = 0; i < 10; ++i) run.sender->send(chunk_of(1600));
        run.sender->release();
        auto outcome = run.finish(f);
        EXPECT_FALSE(outcome.error);
        // Asking for the interim midway moves it earlier but adds none: both runs end with one
        // interim and one final.
        EXPECT_EQ(run.shell.events_named("transcript_partial").size(), 1u);
        EXPECT_EQ(run.shell.events_named("transcript_final").size(), 1u);
    }
}

// Out of process the fake tells what it sent only through this callback.
TEST(Connection, LocalServiceReportsEachTextItSent) {
    // Declared before the fake because its callback refers to both of these. The fake is destroyed
    // first, so the callback cannot reach them once they are gone.
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::string>> reported;
    fs::FakeSttOptions options;
    options.narrate = true;
    options.on_sent = [&](std::size_t connection, const std::string& text) {
        std::lock_guard lock(mutex);
        reported.emplace_back(connection, text);
    };
    TrustedFake fake(options);
    Client run(fake->url());
    auto f = run.start();
    // 4.5 s of audio, which fills two lines of 2 s and leaves half a second without text.
    for (int i = 0; i < 45; ++i) run.sender->send(chunk_of(1600));  // two lines' worth
    run.sender->release();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error);

    const auto sent = fake->connections().at(0).sent;
    ASSERT_EQ(sent.size(), 5u);  // two partials, two finals, the metadata
    std::lock_guard lock(mutex);
    ASSERT_EQ(reported.size(), sent.size());
    // Index 0 is the fake's first connection. The reports must match what was sent both in text
    // and in order.
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(reported[i], std::make_pair(std::size_t{0}, sent[i]));
    EXPECT_EQ(run.shell.events_named("transcript_final").size(), 2u);
}

}  // namespace

namespace {

// The production timings against the service's 10 s idle limit, in real time.
TEST(Connection, ThirtySecondsOfSilenceKeepTheConnectionOpen) {
    TrustedFake fake;  // 10 s idle limit
    Client run(fake->url());
    // Replaces the fast timings that Client sets for the other tests.
    run.settings.timings = dg::ConnectionTimings{};
    auto f = run.start();
    ASSERT_TRUE(run.shell.wait_for("transcript_connected"));
    run.sender->send(chunk_of(320));
    // Three times the fake's idle limit, so the connection survives only if KeepAlives go out
    // again and again, not just once.
    std::this_thread::sleep_for(30s);
    run.sender->release();
    auto outcome = run.finish(f);
    EXPECT_FALSE(outcome.error) << *outcome.error;

    auto seen = fake->connections().at(0);
    EXPECT_FALSE(seen.idle_closed);
    const auto [keepalives, last_audio] = keepalives_of(seen);
    EXPECT_GE(keepalives.size(), 5u);
    // The check before this one lets the test go on after a failure, and front() needs at least
    // one entry.
    ASSERT_FALSE(keepalives.empty());
    // The lower bound shows that KeepAlives wait for a real pause and do not follow the audio at
    // once.
    EXPECT_GE(keepalives.front() - last_audio, 4500ms);  // measured at the fake
}

}  // namespace
