/*
 * Exercises the loopback sign-in listener over real sockets. A flow starts through the
 * start_oauth_flow command, a test client then plays the browser against the returned redirect
 * URI, and the outcome is read from the HTTP reply, the oauth_callback events kept by the test
 * shell and the captured log. The flow's state ties these together: a callback that carries it
 * ends the flow, and one without it is refused while the flow goes on waiting. Flows on fixed rows
 * compete for the same few ports, so a flow must be ended and its port seen closed before a later
 * one can expect that port.
 */
#include "oauth_loopback/oauth_loopback.h"
#include "control_server/control_server.h"
#include "support/call.h"
#include "support/log_capture.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <regex>

namespace pendro {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::closes_eventually;
using testing::HttpReply;
using testing::request;

// Holds 127.0.0.1:port listening, as another program would.
class HeldPort {
public:
    // Each step runs only if the one before it succeeded, so ec keeps the first failure. A failure
    // is recorded without stopping the test, because a constructor can't use the fatal assertions.
    explicit HeldPort(std::uint16_t port) : acceptor_(io_) {
        using boost::asio::ip::tcp;
        boost::system::error_code ec;
        acceptor_.open(tcp::v4(), ec);
        // Earlier flows of the test may leave the port in TIME_WAIT.
        if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor_.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), ec);
        // Binding alone isn't enough: on Linux, sockets that both set reuse_address can share a
        // port until one of them listens.
        if (!ec) acceptor_.listen(8, ec);
        held_ = !ec;
        if (ec) ADD_FAILURE() << "the test could not hold port " << port << ": " << ec.message();
    }
    bool held() const { return held_; }

private:
    // The acceptor refers to io_, so io_ must be declared first and destroyed last. The context is
    // never run, since a listening socket occupies the port without accepting anything.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    bool held_ = false;
};

// The product's rows sit inside the kernel's ephemeral range, where a client
// socket left in TIME_WAIT by an earlier test can keep a port busy for a
// minute. The flows here try the same rows moved below that range.
constexpr std::uint16_t kShift = 24000;
// Written with the product's port numbers so that cases can be compared with the real table:
// P(53696) is 53696 - 24000 = 29696.
constexpr std::uint16_t P(unsigned product_port) { return static_cast<std::uint16_t>(product_port - kShift); }

// Handed to the listener in place of its own table. A provider without a row still yields an empty
// list here, which keeps it on a system-chosen port.
std::vector<std::uint16_t> shifted_ports(std::string_view provider) {
    auto ports = fixed_loopback_ports(provider);
    for (auto& port : ports) port = P(port);
    return ports;
}

// What a test needs to answer a flow. The port is taken out of redirect_uri and stays 0 if the URI
// doesn't have the expected form.
struct Flow {
    std::string provider;
    std::string redirect_uri;
    std::string state;
    std::uint16_t port = 0;
};

// Owns one listener and one app wired to it, so events and log lines pile up over all the flows a
// test starts. Tests that loop must compare counts with an earlier count or expect the total.
class OAuthLoopbackTest : public ::testing::Test {
protected:
    // The default limit of 300 s is far longer than these tests wait for a port to close, so a
    // port that closes in them was closed by a callback. A derived fixture passes a short limit to
    // reach the timeout.
    explicit OAuthLoopbackTest(std::chrono::milliseconds limit = OAuthLoopbackListener::kCallbackLimit)
        : loopback_(limit, {}, shifted_ports) {}

    // Starts a flow the way the front end does, through the command.
    std::variant<Flow, std::string> start(const std::string& provider) {
        // Gives the flow on success and the command's error text on refusal, so a test can check
        // the exact message. An empty reply means the app doesn't know the command.
        const auto reply = testing::call(*t_.app, "start_oauth_flow", json{{"provider", provider}});
        if (!reply) return std::string("unknown command");
        if (!reply->ok) return reply->value.get<std::string>();
        Flow flow{reply->value["provider"], reply->value["redirect_uri"], reply->value["state"]};
        static const std::regex uri(R"(http://localhost:(\d+)/callback)");
        std::smatch m;
        // regex_match must cover the whole URI, so another host, scheme or path leaves the port at
        // 0.
        if (std::regex_match(flow.redirect_uri, m, uri)) flow.port = static_cast<std::uint16_t>(std::stoi(m[1]));
        return flow;
    }
    // For tests that need the flow to start. On an error it records a failure and returns an empty
    // Flow, so the caller runs on with port 0 rather than stopping here.
    Flow started(const std::string& provider) {
        auto flow = start(provider);
        if (auto* error = std::get_if<std::string>(&flow)) {
            ADD_FAILURE() << provider << ": " << *error;
            return {};
        }
        return std::get<Flow>(flow);
    }
    // The query goes out exactly as given, without encoding, which lets cases send broken escapes
    // such as %zz.
    HttpReply callback(const Flow& flow, const std::string& query, std::string_view method = "GET") {
        return request(flow.port, method, "/callback?" + query);
    }
    // Returns the payloads of all events since the test began, in the order they were sent.
    std::vector<json> callbacks() {
        std::vector<json> out;
        for (auto& e : t_.shell.events_named("oauth_callback")) out.push_back(e.payload);
        return out;
    }

    // Member order matters: log_ is built first and destroyed last, so it spans the life of the
    // other two, and loopback_ must exist before t_ takes its address.
    testing::LogCapture log_;
    OAuthLoopbackListener loopback_;
    testing::TestApp t_{nullptr, nullptr, nullptr, nullptr, &loopback_};
};

// The title element of a status page.
std::string page_title(const std::string& html) {
    static const std::regex title("<title>(.*) · Pendro</title>");
    std::smatch m;
    return std::regex_search(html, m, title) ? m[1].str() : "<none>";
}

// Checks the product's unshifted rows, which the fixture's flows don't use directly. The lookup is
// case-sensitive: "Slack" has no row although "slack" does.
TEST(OAuthLoopback, FixedPortTable) {
    EXPECT_EQ(OAuthLoopbackListener::kCallbackLimit, 300s);
    EXPECT_EQ(fixed_loopback_ports("slack"), (std::vector<std::uint16_t>{53685, 53686, 53687}));
    EXPECT_EQ(fixed_loopback_ports("docusign"), (std::vector<std::uint16_t>{53693, 53694, 53695}));
    EXPECT_EQ(fixed_loopback_ports("hubspot"), (std::vector<std::uint16_t>{53696, 53697, 53698}));
    EXPECT_EQ(fixed_loopback_ports("quickbooks"), (std::vector<std::uint16_t>{53682, 53683, 53684}));
    EXPECT_TRUE(fixed_loopback_ports("Slack").empty());
    EXPECT_TRUE(fixed_loopback_ports("google").empty());
}

// The first free port of the row wins, counted from its start. With only P(53697) held the flow
// still gets P(53696), and with the first two held it gets P(53698).
TEST_F(OAuthLoopbackTest, FixedPortsAreTriedInOrder) {
    struct Case {
        const char* provider;
        std::vector<std::uint16_t> held;
        std::uint16_t expected;
    } cases[] = {
        {"hubspot", {}, P(53696)},
        {"hubspot", {P(53696)}, P(53697)},
        {"hubspot", {P(53696), P(53697)}, P(53698)},
        {"hubspot", {P(53697)}, P(53696)},
        {"slack", {P(53685)}, P(53686)},
        {"docusign", {}, P(53693)},
        {"quickbooks", {P(53682), P(53683)}, P(53684)},
    };
    for (const auto& c : cases) {
        // The held ports are released at the end of each pass. They sit behind pointers because a
        // HeldPort can't be moved when the vector grows.
        std::vector<std::unique_ptr<HeldPort>> held;
        for (auto port : c.held) held.push_back(std::make_unique<HeldPort>(port));
        const auto flow = started(c.provider);
        EXPECT_EQ(flow.provider, c.provider);
        EXPECT_EQ(flow.redirect_uri, fmt::format("http://localhost:{}/callback", c.expected)) << c.provider;
        // The state is 64 lowercase hex digits, which is 32 bytes written out.
        EXPECT_EQ(flow.state.size(), 64u);
        EXPECT_EQ(flow.state.find_first_not_of("0123456789abcdef"), std::string::npos);
        // End the flow so its port is free for the next case.
        ASSERT_EQ(callback(flow, "state=" + flow.state + "&code=x").status, 200) << c.provider;
        // The reply can reach the client before the listener has closed, so the port is polled.
        // This is fatal because a port still open would shift the next case along its row.
        ASSERT_TRUE(closes_eventually(flow.port)) << c.provider;
    }
}

// Two flows for one provider run side by side, each with its own port and state. They are answered
// in reverse, which shows that events follow the order of the callbacks and not the order of the
// starts.
TEST_F(OAuthLoopbackTest, AnOpenFlowHoldsItsPortForTheNext) {
    const auto first = started("hubspot");
    const auto second = started("hubspot");
    EXPECT_EQ(first.port, P(53696));
    EXPECT_EQ(second.port, P(53697));
    EXPECT_NE(first.state, second.state);
    EXPECT_EQ(callback(second, "state=" + second.state + "&code=b").status, 200);
    EXPECT_EQ(callback(first, "state=" + first.state + "&code=a").status, 200);
    const auto events = callbacks();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["state"], second.state);
    EXPECT_EQ(events[1]["state"], first.state);
}

TEST_F(OAuthLoopbackTest, AllFixedPortsBusy) {
    HeldPort a(P(53696)), b(P(53697)), c(P(53698));
    const auto outcome = start("hubspot");
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    // The message names the row actually tried, here the shifted one: 53696, 53697 and 53698 less
    // 24000.
    EXPECT_EQ(std::get<std::string>(outcome),
              "all fixed loopback ports for hubspot are in use ([29696, 29697, 29698]); close the app using them and "
              "try connecting again");
}

// "Slack" and "HubSpot" differ from the table's names in case, so they are treated like any
// provider without a fixed row.
TEST_F(OAuthLoopbackTest, OtherProvidersGetASystemChosenPort) {
    for (const char* provider : {"google", "outlook", "salesforce", "Slack", "HubSpot"}) {
        HeldPort slack(P(53685)), hubspot(P(53696));  // a fixed row doesn't matter to these
        const auto flow = started(provider);
        EXPECT_NE(flow.port, 0) << provider;
        EXPECT_TRUE(testing::accepting(flow.port)) << provider;
        // The right state is enough for a 200 even without a code.
        EXPECT_EQ(callback(flow, "state=" + flow.state).status, 200) << provider;
    }
}

// The state alone decides between 200 and 400. After that, "Signed in" needs a code and no error:
// an empty code counts as present, while code=abc with error=x is shown as cancelled, though the
// event still carries both. Parameter names are case-sensitive, so STATE= counts as no state at
// all. In a%2Fb+c%zz the slash and the space are decoded and the invalid %zz stays as written.
TEST_F(OAuthLoopbackTest, CallbacksBecomeEventsAndStatusPages) {
    struct Case {
        std::string query;  // {S} stands for the flow's state
        int status;
        std::string title;
        std::string colour;
        std::optional<json> event;  // code, error, realm_id
    } cases[] = {
        {"state={S}&code=abc", 200, "Signed in", "#3DD07A",
         json{{"code", "abc"}, {"error", nullptr}, {"realm_id", nullptr}}},
        {"code=abc&state={S}&realmId=9130", 200, "Signed in", "#3DD07A",
         json{{"code", "abc"}, {"error", nullptr}, {"realm_id", "9130"}}},
        {"state={S}&code=", 200, "Signed in", "#3DD07A", json{{"code", ""}, {"error", nullptr}, {"realm_id", nullptr}}},
        {"state={S}&code=a%2Fb+c%zz&other=1&other=2", 200, "Signed in", "#3DD07A",
         json{{"code", "a/b c%zz"}, {"error", nullptr}, {"realm_id", nullptr}}},
        {"state={S}&error=access_denied", 200, "Sign-in cancelled", "#A8A8A8",
         json{{"code", nullptr}, {"error", "access_denied"}, {"realm_id", nullptr}}},
        {"state={S}&code=abc&error=x", 200, "Sign-in cancelled", "#A8A8A8",
         json{{"code", "abc"}, {"error", "x"}, {"realm_id", nullptr}}},
        {"state={S}", 200, "Sign-in cancelled", "#A8A8A8",
         json{{"code", nullptr}, {"error", nullptr}, {"realm_id", nullptr}}},
        {"code=abc", 400, "Sign-in failed", "#A8A8A8", std::nullopt},
        {"state=&code=abc", 400, "Sign-in failed", "#A8A8A8", std::nullopt},
        {"state={S}0&code=abc", 400, "Sign-in failed", "#A8A8A8", std::nullopt},
        {"STATE={S}&code=abc", 400, "Sign-in failed", "#A8A8A8", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto flow = started("google");
        // Events from earlier cases are still in the list, so only the growth since this point
        // tells what this case did.
        const auto before = callbacks().size();
        // The state can go in as replacement text because it is plain hex; a $ in it would be read
        // as a group reference.
        const auto query = std::regex_replace(c.query, std::regex("\\{S\\}"), flow.state);
        const auto reply = callback(flow, query);
        EXPECT_EQ(reply.status, c.status) << query;
        EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8") << query;
        EXPECT_EQ(page_title(reply.body), c.title) << query;
        EXPECT_NE(reply.body.find("background: " + c.colour + ";"), std::string::npos) << query;
        const auto events = callbacks();
        if (c.event) {
            ASSERT_EQ(events.size(), before + 1) << query;
            // The table gives just the fields that vary. Provider and state are added here, and
            // comparing whole objects also catches an unexpected extra field.
            auto expected = *c.event;
            expected["provider"] = "google";
            expected["state"] = flow.state;
            EXPECT_EQ(events.back(), expected) << query;
        } else {
            EXPECT_EQ(events.size(), before) << query << ": a refused callback sends no event";
            EXPECT_NE(reply.body.find("The state token didn&#39;t match."), std::string::npos);
            EXPECT_TRUE(testing::accepting(flow.port)) << query << ": a refused callback leaves the flow waiting";
            // Besides proving that the flow survived the refusal, this ends it, so the check for a
            // closed port below holds for both branches.
            EXPECT_EQ(callback(flow, "state=" + flow.state + "&code=real").status, 200) << query;
        }
        EXPECT_TRUE(closes_eventually(flow.port)) << query << ": the callback with the flow's state ends it";
    }
    const auto text = log_.text();
    EXPECT_NE(text.find("[INFO] oauth_loopback · callback received, shutting down\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[WARN] oauth_loopback · state mismatch — refusing callback\n"), std::string::npos) << text;
}

TEST_F(OAuthLoopbackTest, ABogusCallbackDoesntEndTheFlowAndTheRealOneIsDelivered) {
    // A web page's image or a local program can reach the fixed ports too.
    const auto flow = started("slack");
    ASSERT_EQ(flow.port, P(53685));
    // No state, an empty one, a wrong one that reports an error, and the real one without its
    // first digit, 63 of 64. The third shows that an error with the wrong state can't cancel the
    // flow.
    const std::vector<std::string> bogus_callbacks = {"code=stolen", "state=&code=x", "state=0000&error=access_denied",
                                                      "state=" + flow.state.substr(1) + "&code=x"};
    for (const auto& bogus : bogus_callbacks) {
        const auto reply = callback(flow, bogus);
        EXPECT_EQ(reply.status, 400) << bogus;
        EXPECT_EQ(page_title(reply.body), "Sign-in failed") << bogus;
        EXPECT_TRUE(testing::accepting(flow.port)) << bogus << ": the flow still waits";
    }
    EXPECT_TRUE(callbacks().empty());
    EXPECT_EQ(page_title(callback(flow, "state=" + flow.state + "&code=real").body), "Signed in");
    const auto events = callbacks();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (json{{"provider", "slack"},
                               {"state", flow.state},
                               {"code", "real"},
                               {"error", nullptr},
                               {"realm_id", nullptr}}));
    EXPECT_TRUE(closes_eventually(flow.port));
    const auto text = log_.text();
    // The first and the last occurrence are at the same place, so the line isn't logged a second
    // time.
    EXPECT_EQ(text.find("callback received, shutting down"), text.rfind("callback received, shutting down"))
        << "one shutdown, by the real callback";
}

// These are turned away by path, method or query parsing before the state is looked at. Several
// carry the right state and still neither send an event nor end the flow.
TEST_F(OAuthLoopbackTest, RequestsThatDontReachTheHandlerKeepTheFlowOpen) {
    const auto flow = started("salesforce");
    struct Case {
        const char* method;
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/favicon.ico", 404, ""},
        {"GET", "/", 404, ""},
        {"POST", "/callback?state=" + flow.state + "&code=x", 405, ""},
        {"GET", "/callback?state=" + flow.state + "&code=a&code=b", 400,
         "Failed to deserialize query string: duplicate field `code`"},
        {"GET", "/callback?state=" + flow.state + "&state=" + flow.state, 400,
         "Failed to deserialize query string: duplicate field `state`"},
    };
    for (const auto& c : cases) {
        const auto reply = request(flow.port, c.method, c.target);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
        // The body is compared exactly: empty for 404 and 405, the parser's message for a repeated
        // field.
        EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
    }
    EXPECT_TRUE(callbacks().empty());
    EXPECT_TRUE(testing::accepting(flow.port));
    EXPECT_EQ(callback(flow, "state=" + flow.state + "&code=x").status, 200) << "the flow still waits for its callback";
    EXPECT_EQ(callbacks().size(), 1u);
}

// HEAD is handled like GET with the body left out: the event is sent and the flow ends.
TEST_F(OAuthLoopbackTest, AHeadCallbackRunsTheHandlerWithoutABody) {
    const auto flow = started("google");
    const auto reply = callback(flow, "state=" + flow.state + "&code=x", "HEAD");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    // The length announced is that of the page a GET would have received, so it must not be 0.
    EXPECT_GT(std::stoul(reply.header("content-length")), 500u);
    EXPECT_EQ(callbacks().size(), 1u);
    EXPECT_TRUE(closes_eventually(flow.port));
}

// A connection already open when the flow ends must still be served. The order of sends is forced
// by cutting the requests in half, and each order is repeated 40 times because the outcome depends
// on thread timing.
TEST_F(OAuthLoopbackTest, TwoCallbacksSentTogetherBothGetTheirPage) {
    // The second request has begun to arrive when the first ends the flow;
    // its rest comes only once the listener has stopped accepting.
    struct Case {
        const char* name;
        bool second_begins_first;  // else the first begins, then the second
    } cases[] = {{"second begins, first whole", true}, {"first begins, second begins, first ends", false}};
    for (const auto& c : cases) {
        for (int round = 0; round < 40; ++round) {
            const auto flow = started("google");
            const auto first_request = testing::raw_request("GET", "/callback?state=" + flow.state + "&code=1");
            const auto second_request = testing::raw_request("GET", "/callback?state=" + flow.state + "&code=2");
            const auto half = second_request.size() / 2;
            // Both connect before either sends, since no new connection is taken once the flow has
            // ended.
            testing::RawConnection second(flow.port), first(flow.port);
            ASSERT_TRUE(second.connected() && first.connected()) << c.name << " round " << round;
            if (c.second_begins_first) {
                ASSERT_TRUE(second.send(second_request.substr(0, half)));
                ASSERT_TRUE(first.send(first_request));
            } else {
                ASSERT_TRUE(first.send(first_request.substr(0, half)));
                ASSERT_TRUE(second.send(second_request.substr(0, half)));
                ASSERT_TRUE(first.send(first_request.substr(half)));
            }
            const auto first_page = first.read_until_closed(20s);
            // The rest of the second request is held back until the port refuses connections, so
            // its page can only come over the connection opened earlier.
            ASSERT_TRUE(closes_eventually(flow.port)) << c.name << " round " << round;
            second.send(second_request.substr(half));
            const auto second_page = second.read_until_closed(20s);
            EXPECT_EQ(page_title(first_page.received), "Signed in") << c.name << " round " << round;
            EXPECT_EQ(page_title(second_page.received), "Signed in")
                << c.name << " round " << round << ": " << second_page.received;
        }
    }
    // 2 orders x 40 rounds x 2 callbacks = 160 events, so the late callback is delivered too. Only
    // the first of each pair logs the shutdown, which makes 80.
    EXPECT_EQ(callbacks().size(), 160u) << "every callback with the right state is an event";
    const auto text = log_.text();
    std::size_t shutdowns = 0;
    for (auto at = text.find("callback received, shutting down"); at != std::string::npos;
         at = text.find("callback received, shutting down", at + 1))
        ++shutdowns;
    EXPECT_EQ(shutdowns, 80u) << "the first callback of each flow ends it";
}

// Idle connections held against either local server.
TEST(OAuthLoopbackUnderLoad, AThousandIdleConnectionsDontStopAStopOrANewFlow) {
    constexpr std::size_t kIdle = 1000;
    for (const bool at_control_server : {true, false}) {
        const char* name = at_control_server ? "idle at the control server" : "idle at an open sign-in flow";
        testing::LogCapture log;
        LoopbackControlServer control;
        OAuthLoopbackListener loopback;
        testing::TestApp t{nullptr, &control, nullptr, nullptr, &loopback};
        const auto info = control.start(*t.app);
        ASSERT_TRUE(info) << info.error();
        const auto open_flow = loopback.start_oauth_flow(*t.app, "google");
        ASSERT_TRUE(open_flow) << open_flow.error();
        // stoi stops at the slash, so "40123/callback" gives 40123.
        const auto open_port = static_cast<std::uint16_t>(
            std::stoi(open_flow.value().redirect_uri.substr(std::string("http://localhost:").size())));

        // The idle clients' descriptors and a few hundred more, as a desktop
        // session's usual 1,024 leaves the app.
        testing::DescriptorLimit limit(testing::open_descriptors() + kIdle + 200);
        ASSERT_TRUE(limit.ok());
        std::vector<testing::RawConnection> idle;
        idle.reserve(kIdle);
        for (std::size_t i = 0; i < kIdle; ++i) {
            idle.emplace_back(at_control_server ? info.value().port : open_port);
            // A connect succeeds once the kernel has finished the handshake, so this doesn't show
            // that the server has accepted the connection.
            ASSERT_TRUE(idle.back().connected()) << name << ": connection " << i;
        }

        testing::RawConnection stopper(info.value().port);
        ASSERT_TRUE(
            stopper.send(testing::raw_request("POST", "/stop_recording", {{"x-pendro-token", info.value().token}})));
        const auto stopped = stopper.read_until_closed(20s);
        // The 500 is the expected answer: its text about no recording comes from the command
        // itself, so the request got past the idle connections. The first 12 characters are
        // exactly the version and the status.
        EXPECT_EQ(stopped.received.substr(0, 12), "HTTP/1.1 500") << name << ": " << stopped.received;
        EXPECT_NE(stopped.received.find("no recording in progress"), std::string::npos) << name;

        // Starting another flow needs descriptors of its own, so this fails if the idle
        // connections have used them all up.
        const auto next = loopback.start_oauth_flow(*t.app, "outlook");
        ASSERT_TRUE(next) << name << ": " << next.error();
        for (const auto& flow : {open_flow.value(), next.value()}) {
            const auto port = static_cast<std::uint16_t>(
                std::stoi(flow.redirect_uri.substr(std::string("http://localhost:").size())));
            testing::RawConnection browser(port);
            ASSERT_TRUE(browser.send(testing::raw_request("GET", "/callback?state=" + flow.state + "&code=c")));
            const auto page = browser.read_until_closed(20s);
            EXPECT_EQ(page_title(page.received), "Signed in") << name << ": " << flow.provider;
        }
    }
}

// The same fixture with a limit of 200 ms, so that a flow nobody answers ends within the test.
class OAuthTimeoutTest : public OAuthLoopbackTest {
protected:
    OAuthTimeoutTest() : OAuthLoopbackTest(200ms) {}
};

// The timeout closes the port, sends no event and logs a warning with the limit in it. The log is
// read only after the port has closed.
TEST_F(OAuthTimeoutTest, WithoutACallbackTheListenerEnds) {
    const auto flow = started("hubspot");
    ASSERT_EQ(flow.port, P(53696));
    EXPECT_TRUE(closes_eventually(flow.port));
    EXPECT_TRUE(callbacks().empty());
    const auto text = log_.text();
    EXPECT_NE(text.find("[pendro_lib::oauth_loopback][INFO] oauth_loopback · listening on 127.0.0.1:29696 for "
                        "provider=hubspot\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[pendro_lib::oauth_loopback][WARN] oauth_loopback · timed out after 200ms waiting for "
                        "callback\n"),
              std::string::npos)
        << text;
    // The fixed port is free again for the next flow.
    const auto next = started("hubspot");
    // Getting the first port of the row again proves the release; if it were still held, the flow
    // would move on to P(53697).
    EXPECT_EQ(next.port, P(53696));
}

}  // namespace
}  // namespace pendro
