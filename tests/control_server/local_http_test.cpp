/*
 * Drives the local HTTP listener through raw client sockets to pin down its timeouts, its
 * connection cap and its behaviour on stop, and feeds serve_bytes byte strings with no socket at
 * all. The socket tests build a Served, which binds a port chosen by the system, serves a handler
 * on its own runtime, and stops the listener before shutting that runtime down. The say_ok handler
 * echoes the request target, so an answer can be matched to the request that caused it. Where
 * connections must stay busy, held_answer parks its coroutine on a timer stored in a Gate until
 * the test calls release.
 */
#include "control_server/local_http.h"

#include "platform/runtime.h"
#include "support/raw_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace pendro::local_http {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// Has no Connection header, so under HTTP/1.1 the connection stays open after the answer; tests
// that expect a close send their own request.
constexpr std::string_view kGet = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The request is taken by reference into a coroutine, so it must outlive the coroutine's run. A
// target of /a gives the body "ok /a".
asio::awaitable<Response> say_ok(const Request& request) {
    co_return text_response(http::status::ok, "ok " + std::string(request.target()));
}

// Holds every request's answer back until the test opens it.
struct Gate {
    // Guards open and held, which the test thread and the handler coroutines both touch; entered
    // is atomic because it is polled without the lock.
    std::mutex mutex;
    bool open = false;
    std::vector<std::shared_ptr<asio::steady_timer>> held;
    std::atomic<int> entered{0};

    // Opening and cancelling happen under one lock, so a handler either has its timer in held and
    // gets cancelled, or sees open and does not wait.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        // A steady_timer must not be used from two threads at once, so the cancel is posted to its
        // executor instead of running on the test thread. The captured pointer keeps the timer
        // alive until then.
        for (auto& timer : held) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        held.clear();  // the timers go with the runtime, not after it
    }
    // Gives up after 2000 sleeps of 5 ms, about 10 seconds, and returns false if fewer than n
    // handlers have arrived.
    bool wait_for_entered(int n) {
        for (int i = 0; i < 2000 && entered < n; ++i) std::this_thread::sleep_for(5ms);
        return entered >= n;
    }
};

// The gate is passed by value so that the coroutine frame shares ownership of it while suspended.
// The 60 s expiry is a fallback; the normal way out is release.
asio::awaitable<Response> held_answer(std::shared_ptr<Gate> gate) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, 60s);
    {
        // This scope ends before the co_await below: a lock held across the suspension would block
        // release and might be unlocked on another thread.
        std::lock_guard lock(gate->mutex);
        // Once the gate is open nobody will cancel this timer, so its expiry is moved into the
        // past and the wait ends at once.
        if (!gate->open)
            gate->held.push_back(timer);
        else
            timer->expires_at(asio::steady_timer::time_point::min());
    }
    // Counted after the timer is registered, so wait_for_entered(2) returning true means both
    // timers are already within reach of release.
    ++gate->entered;
    // With as_tuple the cancellation comes back as an error code instead of an exception, so a
    // released handler goes on to send its answer.
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    co_return text_response(http::status::ok, "held");
}

// One listener on the runtime, stopped at the end.
struct Served {
    // Port 0 lets the system pick a free port, which is read back for the clients. If the bind
    // fails, listener stays null, which the destructor checks for.
    explicit Served(Limits limits, Handler handler = say_ok) {
        auto bound = Listener::bind(runtime.io(), 0, limits);
        if (!bound) {
            ADD_FAILURE() << bound.error();
            return;
        }
        listener = bound.value();
        port = listener->local_endpoint().value().port();
        listener->serve(std::move(handler), [](const std::string& error) { ADD_FAILURE() << error; });
    }
    ~Served() {
        if (listener) listener->stop();
        runtime.shutdown();
    }
    // Declared before listener, so it is destroyed after it.
    platform::Runtime runtime{2, 2};
    std::shared_ptr<Listener> listener;
    std::uint16_t port = 0;
};

Limits short_limits() {
    Limits limits;
    limits.request = 300ms;
    limits.keep_alive = 200ms;
    return limits;
}

// Counts status lines, since one connection can carry several answers. The trailing space in the
// pattern belongs to "HTTP/1.1 200".
std::size_t answers_in(const std::string& received) {
    std::size_t n = 0;
    for (auto at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
}

TEST(LocalHttpLimits, DefaultsAreTheDocumentedOnes) {
    const Limits limits;
    EXPECT_EQ(limits.request, 10s);
    EXPECT_EQ(limits.keep_alive, 5s);
    EXPECT_EQ(limits.write, 10s);
    EXPECT_EQ(limits.max_connections, 64u);
}

// The request limit must cover a whole request, not the gap between bytes. At one byte per 20 ms a
// trickle never pauses for 300 ms, yet all 1000 bytes would need 20 s, so a limit restarted by
// each byte would let it run on.
TEST(LocalHttpLimits, AConnectionThatDoesntFinishARequestInTimeIsClosed) {
    struct Case {
        const char* name;
        std::string opening;  // sent at once
        std::string trickle;  // then one byte every 20 ms
        std::size_t answers;  // answered before the end
    } cases[] = {
        {"sends nothing", "", "", 0},
        {"stops halfway through the head", "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n", "", 0},
        {"trickles the head", "GET /a HTTP/1.1\r\nX-Slow: ", std::string(1000, 'a'), 0},
        {"trickles the body", "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n",
         std::string(1000, 'b'), 0},
        {"goes quiet after an answer", std::string(kGet), "", 1},
        {"trickles its second request", std::string(kGet) + "GET /b HTTP/1.1\r\nX-Slow: ", std::string(1000, 'a'), 1},
    };
    Served served(short_limits());
    for (const auto& c : cases) {
        RawConnection client(served.port);
        ASSERT_TRUE(client.connected()) << c.name;
        ASSERT_TRUE(client.send(c.opening)) << c.name;
        std::atomic<bool> ended{false};
        std::atomic<std::size_t> trickled{0};
        // Sends from a second thread while this one reads, so the close is noticed during the
        // trickle. It quits when a send fails or ended is set.
        std::thread trickler([&] {
            for (char byte : c.trickle) {
                if (ended || !client.send(std::string_view(&byte, 1))) return;
                ++trickled;
                std::this_thread::sleep_for(20ms);
            }
        });
        const auto ending = client.read_until_closed(20s);
        ended = true;
        // The thread uses client, ended and trickled by reference, so it must be joined before
        // this iteration destroys them.
        trickler.join();
        EXPECT_TRUE(ending.closed) << c.name << ": still open";
        EXPECT_EQ(answers_in(ending.received), c.answers) << c.name << ": " << ending.received;
        if (!c.trickle.empty()) {
            EXPECT_LT(trickled, c.trickle.size()) << c.name << ": the request was let finish";
        }
    }
}

// The pieces split the version and the Host value, so the parser has to resume mid-token. The
// pauses, 30 ms and 100 ms, are far below the default limits.
TEST(LocalHttpLimits, AClientWithinTheLimitsIsAnswered) {
    Served served(Limits{});
    RawConnection client(served.port);
    ASSERT_TRUE(client.connected());
    // A request in three pieces, then a second one after a short pause.
    for (std::string_view piece : {"GET /a HT", "TP/1.1\r\nHost: 127", ".0.0.1\r\n\r\n"}) {
        ASSERT_TRUE(client.send(piece));
        std::this_thread::sleep_for(30ms);
    }
    // Reads up to the body instead of to the close, because the connection has to stay open for
    // the second request.
    const auto first = client.read_until("ok /a");
    EXPECT_NE(first.received.find("ok /a"), std::string::npos) << first.received;
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(client.send("GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    const auto second = client.read_until_closed();
    EXPECT_TRUE(second.closed);
    EXPECT_NE(second.received.find("ok /b"), std::string::npos) << second.received;
}

// Three silent connections fill the cap of 3 in connection order, so the fourth forces exactly one
// out, and it has to be the first.
TEST(LocalHttpLimits, AtTheCapTheOldestSilentConnectionMakesRoom) {
    Limits limits;
    limits.max_connections = 3;
    Served served(limits);
    RawConnection oldest(served.port), middle(served.port), newest(served.port);
    RawConnection newcomer(served.port);
    ASSERT_TRUE(newcomer.send("GET /new HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    const auto answered = newcomer.read_until_closed();
    EXPECT_NE(answered.received.find("ok /new"), std::string::npos) << answered.received;

    // The evicted client gets a plain close with no bytes, not an error answer.
    const auto evicted = oldest.read_until_closed();
    EXPECT_TRUE(evicted.closed);
    EXPECT_EQ(evicted.received, "");
    // Only one went; the next oldest is still served.
    ASSERT_TRUE(middle.send("GET /middle HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    const auto served_later = middle.read_until_closed();
    EXPECT_NE(served_later.received.find("ok /middle"), std::string::npos) << served_later.received;
}

// After the first 16, each round adds a newcomer and then four younger flood connections. The
// newcomer is never the oldest, so evicting by age has to reach the flood's older connections
// first.
TEST(LocalHttpLimits, AFloodOfOneByteConnectionsAtTheCapClosesNoNewcomer) {
    Limits limits;
    limits.max_connections = 16;
    Served served(limits);
    // Keeps the client ends open, so that room comes from the server's evictions and not from
    // clients hanging up.
    std::vector<RawConnection> flood;
    const auto flood_one = [&] {
        flood.emplace_back(served.port);
        flood.back().send("G");
    };
    for (std::size_t i = 0; i < limits.max_connections; ++i) flood_one();
    // Each newcomer connects, then more of the flood arrives before its
    // request does: the flood's older connections make the room.
    for (int i = 0; i < 50; ++i) {
        RawConnection client(served.port);
        ASSERT_TRUE(client.connected());
        for (int j = 0; j < 4; ++j) flood_one();
        const std::string target = "/legit" + std::to_string(i);
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const auto ending = client.read_until_closed(10s);
        EXPECT_NE(ending.received.find("ok " + target), std::string::npos)
            << "request " << i << ": " << ending.received;
    }
}

TEST(LocalHttpLimits, WhenEveryConnectionIsBeingAnsweredANewOneIsRefused) {
    Limits limits;
    limits.max_connections = 2;
    auto gate = std::make_shared<Gate>();
    Served served(limits, [gate](const Request&) { return held_answer(gate); });
    RawConnection a(served.port), b(served.port);
    ASSERT_TRUE(a.send(kGet));
    ASSERT_TRUE(b.send(kGet));
    // Both requests must be in the handler before the third client connects; until then a
    // connection could still count as silent and be evicted instead.
    ASSERT_TRUE(gate->wait_for_entered(2));

    RawConnection refused(served.port);
    refused.send(kGet);  // may already fail: the server can close before it arrives
    const auto ending = refused.read_until_closed();
    EXPECT_TRUE(ending.closed);
    EXPECT_EQ(ending.received, "");

    // The refusal must not have disturbed the two held requests, so both still get their answers
    // once released.
    gate->release();
    EXPECT_NE(a.read_until("held").received.find("held"), std::string::npos);
    EXPECT_NE(b.read_until("held").received.find("held"), std::string::npos);
}

TEST(LocalHttpStop, ARequestThatHasBegunIsAnsweredAndASilentConnectionCloses) {
    Served served(Limits{});
    RawConnection silent(served.port), begun(served.port);
    // An answer on the later connection shows both were accepted.
    ASSERT_TRUE(begun.send(kGet));
    ASSERT_NE(begun.read_until("ok /a").received.find("ok /a"), std::string::npos);
    ASSERT_TRUE(begun.send("GET /begun HTTP/1.1\r\nHost: 127.0"));
    // The second request is half sent here, and its rest must still be accepted after the stop.
    // Served's destructor stops the listener again, so a repeated stop has to be harmless.
    served.listener->stop();
    ASSERT_TRUE(begun.send(".0.1\r\n\r\n"));
    const auto answered = begun.read_until_closed();
    EXPECT_TRUE(answered.closed);
    EXPECT_NE(answered.received.find("ok /begun"), std::string::npos) << answered.received;
    EXPECT_NE(answered.received.find("Connection: close"), std::string::npos) << "nothing more after a stop";

    const auto closed = silent.read_until_closed();
    EXPECT_TRUE(closed.closed);
    EXPECT_EQ(closed.received, "");
}

// A cut-short request gives no answer at all, while a malformed or oversized one gives a 400. The
// body over the limit is refused on its Content-Length of 70000 alone, as no body bytes follow.
TEST(LocalHttpServeBytes, AnswersAsAConnectionWould) {
    const std::string huge_header = "GET /a HTTP/1.1\r\nX-Big: " + std::string(9000, 'x') + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> answers;  // status and body of each answer
    } cases[] = {
        {"nothing", "", {}},
        {"one request", std::string(kGet), {"200 ok /a"}},
        {"two pipelined", std::string(kGet) + "GET /b HTTP/1.1\r\nHost: x\r\n\r\n", {"200 ok /a", "200 ok /b"}},
        {"a close ends it", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n" + std::string(kGet), {"200 ok /a"}},
        {"HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n" + std::string(kGet), {"200 ok /a"}},
        {"cut short", "GET /a HTTP/1.1\r\nHost: x\r\n", {}},
        {"not HTTP", "hello\r\n\r\n", {"400 "}},
        {"after a good one", std::string(kGet) + "GET /b HTTP/9\r\n\r\n", {"200 ok /a", "400 "}},
        {"a body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 70000\r\n\r\n", {"400 "}},
        {"a head over the limit", huge_header, {"400 "}},
    };
    // Shared by all cases, so serve_bytes has to leave it usable for the next call.
    asio::io_context io;
    for (const auto& c : cases) {
        const auto answers = serve_bytes(io, say_ok, c.bytes);
        std::vector<std::string> got;
        // Status, a space, then the body: an expected "400 " therefore also says that the error
        // body is empty.
        for (const auto& a : answers) got.push_back(std::to_string(a.result_int()) + " " + a.body());
        EXPECT_EQ(got, c.answers) << c.name;
        // After a bad request the start of the next one can't be found reliably, so the answer
        // must announce a close.
        if (!answers.empty() && answers.back().result_int() == 400) {
            EXPECT_FALSE(answers.back().keep_alive()) << c.name;
        }
    }
}

}  // namespace
}  // namespace pendro::local_http
