/*
 * Checks the loopback HTTP server through which a recording can be stopped, using real connections
 * to a running app. The fixture starts the app with a recording double, then reads the port and
 * token by command, as the front end does. A request passes the route and token checks, and the
 * stop then runs on a worker while the server waits up to a limit. The tests compare the reply
 * with what the double saw, since a stop may go on after its request has been answered.
 */
#include "control_server/control_server.h"
#include "control_server/local_http.h"
#include "base/logging.h"
#include "base/panic.h"
#include "root/setup.h"
#include "support/call.h"
#include "support/log_capture.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace pendro {
namespace {

using namespace std::chrono_literals;
using testing::Headers;
using testing::HttpReply;
using testing::request;

// A recording that the route can stop once; `before_stop` lets a test hold
// the stop back or make it fail.
class RecordingDouble final : public RecordingService {
public:
    Result<RecordingStarted> start_recording(App&, StartRecordingArgs) override { return Error{"unused"}; }
    // The hook runs before the lock is taken, so a test can hold a stop back and still call
    // recording(). Failed stops count too, but one that panics in the hook does not. The lock is
    // held until the return, so whoever waits for the count also sees the cleared flag.
    Result<RecordingStopped> stop_recording_sync(App&) override {
        if (before_stop) before_stop();
        std::lock_guard lock(mutex_);
        ++stops_;
        changed_.notify_all();
        if (!recording_) return Error{"no recording in progress"};
        recording_ = false;
        return RecordingStopped{12.5, 2};
    }
    std::optional<std::string> current_session_meeting_id() override { return std::nullopt; }
    void wait_for_finalize(std::chrono::steady_clock::time_point) override {}

    void start() {
        std::lock_guard lock(mutex_);
        recording_ = true;
    }
    bool recording() {
        std::lock_guard lock(mutex_);
        return recording_;
    }
    int stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    // Returns false if the count is not reached within 20 seconds, so a lost stop fails the test
    // instead of hanging it.
    bool wait_for_stops(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return stops_ >= count; });
    }

    // Not guarded by the mutex: set it before sending the request that will run it.
    std::function<void()> before_stop;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool recording_ = false;
    int stops_ = 0;
};

class ControlServerTest : public ::testing::Test {
protected:
    // The limit is a parameter so that a derived fixture can make timeouts quick.
    explicit ControlServerTest(std::chrono::milliseconds limit = LoopbackControlServer::kStopLimit) : server_(limit) {}

    void SetUp() override {
        // The panic hook is shared by the whole process, so it is saved before the app is set up
        // and put back once the runtime has shut down.
        saved_hook_ = take_panic_hook();
        ASSERT_FALSE(setup_app(*t_.app));
        // The port and token as the front end reads them.
        const auto reply = testing::call(*t_.app, "get_control_server_info");
        // An unknown command gives no reply at all, so that is checked before the result is read.
        ASSERT_TRUE(reply && reply->ok) << (reply ? reply->value.dump() : "unknown command");
        port_ = reply->value["port"].get<std::uint16_t>();
        token_ = reply->value["token"].get<std::string>();
    }
    void TearDown() override {
        t_.runtime.shutdown();
        set_panic_hook(saved_hook_);
    }

    HttpReply stop(const Headers& headers, std::string_view body = {}) {
        return request(port_, "POST", "/stop_recording", headers, body);
    }
    Headers with_token(std::string token) { return {{"x-pendro-token", std::move(token)}}; }

    testing::LogCapture log_;
    RecordingDouble recording_;
    LoopbackControlServer server_;
    // Declared after the double and the server because it holds pointers to both; members are
    // destroyed in reverse order, so the app goes first.
    testing::TestApp t_{&recording_, &server_};
    PanicHook saved_hook_;
    std::uint16_t port_ = 0;
    std::string token_;
};

// Sends both a refused and an accepted token before reading the log, so either path would show a
// leak. The refused one contains the real token, so one search covers both.
TEST_F(ControlServerTest, ListensOnLoopbackAndNeverLogsTheToken) {
    EXPECT_NE(port_, 0);
    EXPECT_EQ(token_.size(), 64u);
    EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
    stop({{"x-pendro-token", token_ + "0"}});
    stop(with_token(token_));
    const auto text = log_.text();
    EXPECT_NE(text.find("[pendro_lib::control_server][INFO] control_server · listening on 127.0.0.1:" +
                        std::to_string(port_) + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(token_), std::string::npos);
}

TEST_F(ControlServerTest, OnlyTheExactTokenStopsTheRecording) {
    std::string changed = token_;
    // Changes a character well inside the token, so a comparison of only the first part would let
    // it through.
    changed[40] = changed[40] == 'a' ? 'b' : 'a';
    std::string upper = token_;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == token_) upper[0] = 'A';  // all digits: still make it differ
    // Two bytes of UTF-8 in place of two characters: the right length, not plain text.
    const std::string non_ascii = "\xC3\xA9" + token_.substr(2);

    struct Case {
        const char* name;
        Headers headers;
        int status;
    } cases[] = {
        {"right", with_token(token_), 200},
        {"right, header name in capitals", {{"X-Pendro-Token", token_}}, 200},
        {"upper-case", with_token(upper), 401},
        {"one character more", with_token(token_ + "0"), 401},
        {"one character less", with_token(token_.substr(0, 63)), 401},
        {"one character changed", with_token(changed), 401},
        {"not plain text", with_token(non_ascii), 401},
        {"empty", with_token(""), 401},
        {"absent", {}, 401},
        {"wrong first, right second", {{"x-pendro-token", changed}, {"x-pendro-token", token_}}, 401},
        {"right first, wrong second", {{"x-pendro-token", token_}, {"x-pendro-token", changed}}, 200},
    };
    for (const auto& c : cases) {
        // Started anew for each case, because an accepted request ends the recording. With a
        // repeated header the first one decides, as the last two rows show.
        recording_.start();
        const auto reply = stop(c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name;
        // Expected on refusals too; without it a browser would keep the reply from the page that
        // asked.
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.name;
        if (c.status == 401) {
            EXPECT_EQ(reply.body, "bad token") << c.name;
            EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.name;
            EXPECT_TRUE(recording_.recording()) << c.name << ": a refused request must not stop";
        } else {
            EXPECT_FALSE(recording_.recording()) << c.name;
        }
    }
}

TEST_F(ControlServerTest, AStopAnswersRecordingStoppedAndIgnoresABody) {
    recording_.start();
    const auto reply = stop(with_token(token_), R"({"ignored":true})");
    EXPECT_EQ(reply.status, 200);
    // Compared as raw text, which also fixes the order of the keys. The values are the ones the
    // double returns.
    EXPECT_EQ(reply.body, R"({"duration_seconds":12.5,"channels":2})");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    // The helper gives `<absent>` for a missing header, which keeps it apart from one that is
    // present but empty.
    EXPECT_EQ(reply.header("access-control-allow-credentials"), "<absent>");
    EXPECT_EQ(reply.header("access-control-expose-headers"), "<absent>");
}

TEST_F(ControlServerTest, StoppingWhenIdleAnswersTheStopsError) {
    // The double was never started, so its own error text must come back unchanged in the body.
    const auto reply = stop(with_token(token_));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "no recording in progress");
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
}

// A browser sends a preflight without the custom header it is asking about, so demanding the token
// here would block every such page before its real request.
TEST_F(ControlServerTest, APreflightIsAnsweredWithoutTheToken) {
    const auto reply = request(port_, "OPTIONS", "/stop_recording",
                               {{"Origin", "pendro-app://localhost"},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "x-pendro-token, content-type"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("access-control-allow-methods"), "*");
    EXPECT_EQ(reply.header("access-control-allow-headers"), "*");
    EXPECT_EQ(reply.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(reply.header("access-control-allow-credentials"), "<absent>");
    EXPECT_EQ(reply.header("access-control-max-age"), "<absent>");
    EXPECT_EQ(recording_.stops(), 0);
}

TEST_F(ControlServerTest, OtherMethodsAndPaths) {
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* allow;
    } cases[] = {
        {"GET", "/stop_recording", 405, "POST"},
        {"PUT", "/stop_recording", 405, "POST"},
        {"DELETE", "/stop_recording", 405, "POST"},
        {"HEAD", "/stop_recording", 405, "POST"},
        {"GET", "/", 404, "<absent>"},
        {"POST", "/stop", 404, "<absent>"},
        {"POST", "/stop_recording/", 404, "<absent>"},
        {"POST", "/STOP_RECORDING", 404, "<absent>"},
        {"OPTIONS", "/other", 404, "<absent>"},
    };
    for (const auto& c : cases) {
        // The right token goes with each request, so the status comes from the method and path
        // alone. Paths match exactly: a trailing slash or capitals give 404, and so does OPTIONS
        // on an unknown path.
        const auto reply = request(port_, c.method, c.target, with_token(token_));
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(reply.body, "") << c.method << " " << c.target;
        EXPECT_EQ(reply.header("allow"), c.allow) << c.method << " " << c.target;
    }
    EXPECT_EQ(recording_.stops(), 0);
}

// A panic on the worker has to stay there: the client gets a 500 that carries the message, and the
// front end gets exactly one event.
TEST_F(ControlServerTest, AStopThatPanicsAnswersAJoinError) {
    recording_.before_stop = [] { panic("stop blew up"); };
    const auto reply = stop(with_token(token_));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "join error: stop worker panicked: stop blew up");
    const auto panics = t_.shell.events_named("native_panic");
    ASSERT_EQ(panics.size(), 1u);
    EXPECT_EQ(panics[0].payload["message"], "stop blew up");
}

TEST_F(ControlServerTest, TwoStopsAtOnceStopOnce) {
    recording_.start();
    // Both stops are on the blocking pool before either takes the session.
    std::mutex mutex;
    std::condition_variable arrived;
    int inside = 0;
    recording_.before_stop = [&] {
        std::unique_lock lock(mutex);
        ++inside;
        arrived.notify_all();
        // Waiting releases the mutex, so the other stop can enter. If the server ran stops one
        // after the other, the first would sit here for 10 seconds, pass the 8 second limit and
        // answer 504, which fails the check on the statuses.
        arrived.wait_for(lock, 10s, [&] { return inside == 2; });
    };
    auto first = std::async(std::launch::async, [&] { return stop(with_token(token_)); });
    auto second = std::async(std::launch::async, [&] { return stop(with_token(token_)); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_EQ(inside, 2);
    // Either request may win, so the statuses are compared without regard to order.
    std::multiset<int> statuses{a.status, b.status};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 500}));
    EXPECT_EQ((a.status == 500 ? a : b).body, "no recording in progress");
}

TEST_F(ControlServerTest, ConnectionsStayOpenBetweenRequests) {
    // Two requests on one connection, the way a browser reuses it.
    const std::string once = "POST /stop_recording HTTP/1.1\r\nHost: 127.0.0.1\r\nx-pendro-token: " + token_ +
                             "\r\nContent-Length: 0\r\n\r\n";
    const auto second = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    namespace beast = boost::beast;
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(30s);
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_));
    // Both requests go out in one write, so the second is already waiting when the first is
    // answered.
    boost::asio::write(stream, boost::asio::buffer(once + second));
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> r1, r2;
    // Both reads need the same buffer, since the first may already have pulled in bytes of the
    // second reply.
    beast::http::read(stream, buffer, r1);
    beast::http::read(stream, buffer, r2);
    EXPECT_EQ(r1.result_int(), 500u);
    EXPECT_EQ(r1.body(), "no recording in progress");
    // An error status alone must not close the connection; only the second request asks for that.
    EXPECT_TRUE(r1.keep_alive());
    EXPECT_EQ(r2.result_int(), 404u);
}

TEST_F(ControlServerTest, AThousandIdleConnectionsDontStopAStop) {
    // The idle clients' descriptors and a few hundred more, as a desktop
    // session's usual 1,024 leaves the app.
    constexpr std::size_t kIdle = 1000;
    // Client and server share this process, so holding 1000 connections open at both ends would
    // take 2000 descriptors, and the limit leaves room for 1200. The stop has to be answered all
    // the same.
    testing::DescriptorLimit limit(testing::open_descriptors() + kIdle + 200);
    ASSERT_TRUE(limit.ok());
    std::vector<testing::RawConnection> idle;
    // Reserved up front so that the open connections are not moved as the vector grows.
    idle.reserve(kIdle);
    for (std::size_t i = 0; i < kIdle; ++i) {
        idle.emplace_back(port_);
        ASSERT_TRUE(idle.back().connected()) << "connection " << i;
    }
    recording_.start();
    testing::RawConnection stopper(port_);
    ASSERT_TRUE(stopper.connected());
    ASSERT_TRUE(stopper.send(testing::raw_request("POST", "/stop_recording", with_token(token_))));
    const auto ending = stopper.read_until_closed(20s);
    // The first 12 characters are the HTTP version and the status code.
    EXPECT_EQ(ending.received.substr(0, 12), "HTTP/1.1 200") << ending.received;
    EXPECT_FALSE(recording_.recording());
}

class SlowStopTest : public ControlServerTest {
protected:
    SlowStopTest() : ControlServerTest(250ms) {}
};

TEST_F(SlowStopTest, AnswersTimeoutWhileTheStopStillCompletes) {
    recording_.start();
    std::promise<void> release;
    // A shared future can be copied, which std::function requires of the lambda that captures it;
    // a plain future can only be moved.
    auto released = release.get_future().share();
    recording_.before_stop = [released] { released.wait(); };

    const auto reply = stop(with_token(token_));
    EXPECT_EQ(reply.status, 504);
    EXPECT_EQ(reply.body, "stop_recording timed out: the stop exceeded its 250ms limit");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    // The timeout ends only the wait: the client has its 504 while the worker is still held in the
    // hook.
    EXPECT_TRUE(recording_.recording()) << "the stop is still held back";

    release.set_value();
    // The stop finishes on another thread, so its count is awaited before the flag is read.
    ASSERT_TRUE(recording_.wait_for_stops(1));
    EXPECT_FALSE(recording_.recording()) << "the stop went on after the answer";
}

// Sits through the real limit, so it takes about eight seconds.
TEST_F(ControlServerTest, TheDefaultLimitIsEightSeconds) {
    recording_.start();
    std::promise<void> release;
    auto released = release.get_future().share();
    recording_.before_stop = [released] { released.wait(); };
    const auto reply = stop(with_token(token_));
    // Released before the checks, so the worker can finish whatever they find.
    release.set_value();
    EXPECT_EQ(reply.status, 504);
    EXPECT_EQ(reply.body, "stop_recording timed out: the stop exceeded its 8s limit");
    ASSERT_TRUE(recording_.wait_for_stops(1));
}

// Whole seconds are written in seconds and anything else in milliseconds, so 1500 ms is not
// shortened to 1.5s. The timeout replies use the same wording.
TEST(LocalHttp, DescribesLimits) {
    EXPECT_EQ(local_http::describe_duration(LoopbackControlServer::kStopLimit), "8s");
    EXPECT_EQ(local_http::describe_duration(300s), "300s");
    EXPECT_EQ(local_http::describe_duration(250ms), "250ms");
    EXPECT_EQ(local_http::describe_duration(1500ms), "1500ms");
}

}  // namespace
}  // namespace pendro
