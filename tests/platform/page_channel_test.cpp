/*
 * Tests the way between a page and the program: messages arriving as JSON text, the replies and
 * event scripts going back, and the answers to requests for the app's own files. A message passes
 * the origin check and the parser, then goes to the program or, for plugin commands and emits, to
 * the platform; a refused one is answered directly. The Channel helper stands in for both
 * receivers and records what reached them. The navigation and origin rules are checked here too,
 * as plain functions.
 */
#include "platform/page_channel.h"

#include "base/build_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pendro::generated {
const platform::AssetTable& asset_table_fixture();
}

namespace pendro::platform {
namespace {

// A channel whose program knows one command ("known") and whose platform
// takes every "plugin:…" one; it keeps the calls and the replies.
struct Channel {
    std::vector<IncomingCall> program;
    std::vector<IncomingCall> platform;
    std::vector<CommandReply> replies;
    // Both functions hold a pointer to this Channel, so it must not be copied or moved once it
    // exists.
    PageCommands commands{
        .invoke =
            [this](IncomingCall call) {
                // Returning false says that the command is not the program's; receive_message then
                // answers with the "not found" error.
                if (call.command != "known") return false;
                program.push_back(std::move(call));
                return true;
            },
        .platform = [this](IncomingCall call) { platform.push_back(std::move(call)); },
    };

    // The calls come from a window named pill, and from one of the app's own pages unless a test
    // passes another address.
    void receive(std::string_view message, std::string_view page = "pendro-app://localhost/index.html") {
        receive_message(commands, "pill", page, "", message,
                        [this](CommandReply r) { replies.push_back(std::move(r)); });
    }
    // Gives the text only if there was exactly one reply and it failed. No reply, two replies or a
    // success give nothing, which never equals an expected text, so comparing with it also checks
    // that the answer came once.
    std::optional<std::string> error() const {
        if (replies.size() != 1 || replies[0].ok) return std::nullopt;
        return replies[0].value.get<std::string>();
    }
};

TEST(Navigation, OurPagesLoadOtherWebAddressesGoToTheSystemAndTheRestIsRefused) {
    const std::string dev = "http://localhost:5173/";
    // The verdict depends on the address and on whether a new window is wanted. Our own page loads
    // only in place, a web address goes to the system either way, and a blob of our origin
    // downloads only without a new window.
    struct Case {
        const char* uri;
        bool new_window;
        NavigationVerdict verdict;
    } cases[] = {
        {"pendro-app://localhost/index.html", false, NavigationVerdict::load},
        {"pendro-app://localhost/meeting-banner?id=1", false, NavigationVerdict::load},
        {"pendro-app://localhost.evil/x", false, NavigationVerdict::refuse},
        {"pendro-app://localhost/index.html", true, NavigationVerdict::refuse},
        {"https://example.com/", false, NavigationVerdict::open_externally},
        {"http://example.com/", true, NavigationVerdict::open_externally},
        {"mailto:a@b.c", false, NavigationVerdict::open_externally},
        {"file:///etc/passwd", false, NavigationVerdict::refuse},
        {"javascript:alert(1)", true, NavigationVerdict::refuse},
        {"pendro://share/1", false, NavigationVerdict::refuse},
        {"blob:pendro-app://localhost/5f0c-11", false, NavigationVerdict::download},
        {"blob:pendro-app://localhost/5f0c-11", true, NavigationVerdict::refuse},
        {"blob:https://example.com/5f0c-11", false, NavigationVerdict::refuse},
        {"blob:pendro-app://localhost.evil/5f0c-11", false, NavigationVerdict::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri, dev, c.new_window), c.verdict) << c.uri;
}

// The origin must match up to the end of its host and port; an address with nothing after the host
// still counts as ours.
TEST(Navigation, CommandsOnlyFromOurOrigin) {
    const std::string dev = "http://localhost:5173/";
    EXPECT_TRUE(is_trusted_page("pendro-app://localhost/index.html", dev));
    EXPECT_TRUE(is_trusted_page("pendro-app://localhost", dev));
    EXPECT_FALSE(is_trusted_page("pendro-app://localhostx/", dev));
    EXPECT_FALSE(is_trusted_page("https://example.com/", dev));
    EXPECT_FALSE(is_trusted_page("http://localhost:51730/", dev));
    EXPECT_EQ(is_trusted_page("http://localhost:5173/index.html", dev), build::kDevBuild);
    EXPECT_FALSE(is_trusted_page("http://localhost:5173/", "")) << "release builds know no dev server";
}

TEST(PageChannel, InvokesReachTheProgramWithTheirArgumentsOrBytes) {
    Channel channel;
    channel.receive(R"({"kind":"invoke","cmd":"known","args":{"a":1}})");
    channel.receive(R"({"kind":"invoke","cmd":"known","bytes":[1,2,255]})");
    channel.receive(R"({"kind":"invoke","cmd":"known"})");
    // Needed before the calls are indexed below.
    ASSERT_EQ(channel.program.size(), 3u);
    EXPECT_TRUE(channel.replies.empty()) << "the program answers, not the channel";
    EXPECT_EQ(channel.program[0].window, "pill");
    // The payload is a variant: JSON for args, a byte vector for bytes. A message with neither
    // gets an empty object, not null.
    EXPECT_EQ(std::get<nlohmann::json>(channel.program[0].payload), nlohmann::json({{"a", 1}}));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(channel.program[1].payload), (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(std::get<nlohmann::json>(channel.program[2].payload), nlohmann::json::object());

    // Each call carries its own way to answer, so the program can reply later; only then does the
    // reply reach the page.
    channel.program[0].resolve(CommandReply::success(7));
    ASSERT_EQ(channel.replies.size(), 1u);
    EXPECT_TRUE(channel.replies[0].ok);
}

// An emit is rewritten as a call of plugin:event|emit with the event name and payload as its
// arguments, so both kinds of message reach the platform in one form.
TEST(PageChannel, EmitsArePlatformCallsOfTheEventPlugin) {
    Channel channel;
    channel.receive(R"({"kind":"emit","event":"pill-moved","payload":{"x":3}})");
    channel.receive(R"({"kind":"invoke","cmd":"plugin:window|show","args":{}})");
    ASSERT_EQ(channel.platform.size(), 2u);
    EXPECT_EQ(channel.platform[0].command, "plugin:event|emit");
    EXPECT_EQ(std::get<nlohmann::json>(channel.platform[0].payload),
              nlohmann::json({{"event", "pill-moved"}, {"payload", {{"x", 3}}}}));
    EXPECT_EQ(channel.platform[1].command, "plugin:window|show");
    // Plugin commands go straight to the platform, without being offered to the program.
    EXPECT_TRUE(channel.program.empty());
}

TEST(PageChannel, EveryRefusedMessageIsAnsweredOnceWithItsReason) {
    // Valid JSON is not enough: null and an array are refused, as are a missing event, a wrong
    // type for kind or cmd, and an unknown kind. Bytes must be whole numbers from 0 to 255; 10255
    // must not be cut down to 15, its remainder modulo 256.
    struct Case {
        const char* message;
        const char* page;
        const char* error;
    } cases[] = {
        {R"({"kind":"invoke","cmd":"unknown"})", "pendro-app://localhost/", "Command unknown not found"},
        {"not json", "pendro-app://localhost/", "malformed message"},
        {"null", "pendro-app://localhost/", "malformed message"},
        {R"(["invoke"])", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"invoke","cmd":5})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"emit"})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":1,"cmd":"known"})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":["invoke"],"cmd":"known"})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"call","cmd":"known"})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"invoke","cmd":"known","bytes":[0,10255]})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"invoke","cmd":"known","bytes":[1,-1]})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"invoke","cmd":"known","bytes":["a"]})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"invoke","cmd":"known","bytes":[1.5]})", "pendro-app://localhost/", "malformed message"},
        {R"({"kind":"invoke","cmd":"known"})", "https://example.com/",
         "native commands are only available to the app's own pages"},
        {R"({"kind":"invoke","cmd":"known"})", "", "native commands are only available to the app's own pages"},
    };
    for (const auto& c : cases) {
        // A fresh channel for each case, since error() expects a single reply.
        Channel channel;
        channel.receive(c.message, c.page);
        EXPECT_EQ(channel.error(), c.error) << c.message << " from " << c.page;
        EXPECT_TRUE(channel.program.empty() && channel.platform.empty()) << c.message;
    }
}

TEST(PageChannel, RepliesAndEventsTravelAsJson) {
    // A reply is an object with one key, ok or err, so a null result still differs from a failure.
    EXPECT_EQ(reply_envelope(CommandReply::success({{"id", "m1"}})), R"({"ok":{"id":"m1"}})");
    EXPECT_EQ(reply_envelope(CommandReply::success(nullptr)), R"({"ok":null})");
    EXPECT_EQ(reply_envelope(CommandReply::failure("no \"mic\"")), R"({"err":"no \"mic\""})");
    // The event name is written as a JSON string, so the quote in it is escaped and cannot end the
    // argument early. The guard in front makes the script do nothing on a page that has no IPC
    // object.
    EXPECT_EQ(event_script("level\"');", R"({"v":1})"),
              R"(window.__PENDRO_IPC__&&window.__PENDRO_IPC__.dispatch("level\"');",{"v":1}))");
    EXPECT_EQ(own_page_url("/index.html"), "pendro-app://localhost/index.html");
    // A missing leading slash is added, so a route and a key both give a full address.
    EXPECT_EQ(own_page_url("floating-pill"), "pendro-app://localhost/floating-pill");
}

TEST(PageChannel, PagesAreServedWithTheirTypeAndHtmlWithItsPolicy) {
    ApplicationContext context;
    context.assets = std::make_unique<AssetRecord>(generated::asset_table_fixture());
    context.config.security.csp = "default-src 'self'; script-src 'self'";
    // Both policies get the same text, so the expectation below does not depend on which of the
    // two is used.
    context.config.security.dev_csp = context.config.security.csp;

    // No route was registered on this record, so the path loses its query and falls back to the
    // index page.
    const auto page = answer_asset(context, "/meeting-banner?id=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html");
    ASSERT_TRUE(page->policy);
    // Only the beginning of the first hash is compared: it must stand directly after 'self' in
    // script-src, while its value belongs to the asset tests.
    EXPECT_TRUE(page->policy->starts_with("default-src 'self'; script-src 'self' 'sha256-")) << *page->policy;
    EXPECT_NE(page->body.find("window.inline = 1"), std::string::npos);

    // The fragment is cut off before the lookup; otherwise this path would fall back to the index
    // and come back as HTML.
    const auto script = answer_asset(context, "/assets/app.js#x");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->policy) << "only pages carry a policy";

    const auto image = answer_asset(context, "/pendro_mark.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->content_type, "image/png");
}

}  // namespace
}  // namespace pendro::platform
