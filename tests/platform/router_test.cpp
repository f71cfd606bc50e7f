/*
 * Drives platform commands through PluginFixture to check who may call them, what they do to the
 * fake shell, and how unbuilt commands and bad input are answered. Access is judged by the reply's
 * text alone: a granted command may still fail for another reason, and that does not count as a
 * refusal. Each test builds its own fixture, so recorded requests, events and window state start
 * fresh. The expected totals follow the built-in access table and have to change along with it.
 */
#include "platform/plugins/plugins.h"
#include "support/fake_shell.h"
#include "plugin_fixture.h"

#include <gtest/gtest.h>

namespace pendro::testing {
namespace {

using platform::built_in_access_table;

// The same labels that PluginFixture adds to the shell, so a command that passes the access check
// has a window to act on.
const std::vector<std::string> kWindows = {"main", "pill", "meeting-banner", "copilot-popout"};

TEST(PlatformRouter, WindowByCommandTable) {
    PluginFixture f;
    // Windows in granted must get past the access check, and the rest of kWindows must be refused.
    // An empty set means that none of the four may call the command.
    struct Case {
        std::string key;
        nlohmann::json args;
        std::set<std::string> granted;
    };
    const std::set<std::string> all(kWindows.begin(), kWindows.end());
    const std::vector<Case> cases = {
        {"plugin:updater|check", {}, {"main"}},
        {"plugin:os|locale", {}, {"main"}},
        {"plugin:notification|notify", {{"title", "t"}}, {"main"}},
        {"plugin:window|set_size", {{"width", 360}, {"height", 140}}, {"meeting-banner"}},
        {"plugin:window|start_dragging", {}, {"pill", "meeting-banner", "copilot-popout"}},
        {"plugin:window|set_position", {{"x", 10}, {"y", 20}}, {"pill", "meeting-banner", "copilot-popout"}},
        {"plugin:window|set_focus", {}, {"main", "copilot-popout"}},
        {"plugin:window|unminimize", {}, {"main"}},
        {"plugin:window|minimize", {}, {"main"}},
        {"plugin:window|show", {}, all},
        {"plugin:window|hide", {}, all},
        {"plugin:window|is_visible", {}, all},
        {"plugin:app|version", {}, all},
        {"plugin:event|emit", {{"event", "copilot_state"}}, all},
        {"plugin:shell|open", {{"path", "https://example.com/"}}, {"main"}},
        {"plugin:vault|initialize", {{"password", "pw"}}, {"main"}},
        {"plugin:window|set_always_on_top", {{"alwaysOnTop", true}}, {}},
        {"plugin:window|create", {}, {}},
        {"plugin:shell|execute", {}, {}},
        {"plugin:os|hostname", {}, {}},
        {"plugin:fs|remove", {}, {}},
        {"plugin:log|log", {}, {}},
        {"plugin:vault|destroy", {}, {}},
    };
    for (const auto& c : cases) {
        for (const auto& w : kWindows) {
            // The outcome past the access check is left open: main's minimize is answered as not
            // supported on this build, yet that still shows it was granted.
            const auto reply = f.call(w, c.key, c.args);
            if (c.granted.count(w))
                EXPECT_FALSE(refused_by_acl(reply, c.key)) << c.key << " from " << w << ": " << reply.value;
            else
                EXPECT_TRUE(refused_by_acl(reply, c.key)) << c.key << " from " << w << ": " << reply.value;
        }
    }
    // Four windows asked for 360 by 140 and just the banner was granted it, so the pill keeps the
    // fake window's starting width of 800.
    EXPECT_EQ(f.shell.window("meeting-banner")->spec.width, 360);
    EXPECT_EQ(f.shell.window("meeting-banner")->spec.height, 140);
    EXPECT_EQ(f.shell.window("pill")->spec.width, 800) << "the refused resize never reached the pill";
}

TEST(PlatformRouter, GrantedTotalsPerWindow) {
    PluginFixture f;
    std::map<std::string, std::size_t> granted;
    std::size_t keys = 0;
    for (const auto& [key, grants] : built_in_access_table().allowed()) {
        // Counted before the skip below, so the total covers the whole table.
        ++keys;
        // Only what answers without side effects outside the fake shell.
        if (key.starts_with("plugin:process|") || key.starts_with("plugin:updater|") ||
            key.starts_with("plugin:dialog|"))
            continue;
        // Adds 1 when the call was not refused by the table and 0 when it was. Calls carry no
        // arguments, so many fail later on, which does not matter here.
        for (const auto& w : kWindows) granted[w] += !refused_by_acl(f.call(w, key), key);
    }
    // 156 keys against 153 for main leaves three it may not call: set_size, start_dragging and
    // set_position, which the table test above grants to other windows. Main's counted calls come
    // to 144, and the 9 skipped keys make up the rest.
    EXPECT_EQ(keys, 156u);
    // The skipped keys (process 2, updater 4, dialog 3) are main-only.
    EXPECT_EQ(granted["main"] + 9, 153u);
    EXPECT_EQ(granted["copilot-popout"], 98u);
    EXPECT_EQ(granted["pill"], 97u);
    EXPECT_EQ(granted["meeting-banner"], 98u);
}

TEST(PlatformRouter, AWindowOfAnyOtherLabelCallsNoPlatformCommand) {
    PluginFixture f;
    // No key is skipped here, not even process or updater ones, because a refusal comes before the
    // command can run.
    for (const auto& [key, grants] : built_in_access_table().allowed())
        EXPECT_TRUE(refused_by_acl(f.call("settings", key), key)) << key;
}

TEST(PlatformRouter, GrantedButUnbuiltCommandsSaySoAfterTheTable) {
    PluginFixture f;
    for (const char* key : {"plugin:menu|new", "plugin:tray|set_icon", "plugin:path|join", "plugin:window|minimize",
                            "plugin:window|title", "plugin:vault|execute_procedure"}) {
        const auto reply = f.call("main", key);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, std::string("Command ") + key + " is not supported on this build");
    }
    // The same command from a window without the grant gets the access refusal instead, which
    // shows that the table is consulted before the check for unbuilt commands.
    EXPECT_TRUE(refused_by_acl(f.call("pill", "plugin:vault|execute_procedure"), "plugin:vault|execute_procedure"));
}

TEST(PlatformRouter, WindowCreationThroughTheWebviewPluginAlwaysRefuses) {
    PluginFixture f;
    // Main passes the access table and is then turned down by the command itself, hence a failed
    // reply that is not an access refusal.
    const auto from_main = f.call("main", "plugin:webview|create_webview_window", {{"label", "x"}});
    EXPECT_FALSE(from_main.ok);
    EXPECT_FALSE(refused_by_acl(from_main, "plugin:webview|create_webview_window"));
    EXPECT_TRUE(
        refused_by_acl(f.call("pill", "plugin:webview|create_webview_window"), "plugin:webview|create_webview_window"));
    // Neither call may leave a trace in the shell.
    EXPECT_EQ(f.shell.requests().size(), 0u);
}

TEST(PlatformRouter, WindowRequestsActOnTheCallingWindowOnly) {
    PluginFixture f;
    // Drops anything recorded during set-up, since the list below is compared as a whole.
    f.shell.clear_requests();
    // The label argument names main, but the request must hide the pill that sent it.
    EXPECT_TRUE(f.call("pill", "plugin:window|hide", {{"label", "main"}}).ok);
    EXPECT_TRUE(f.call("pill", "plugin:window|start_dragging").ok);
    EXPECT_TRUE(f.call("copilot-popout", "plugin:window|set_focus").ok);
    // Comparing the whole list also fixes the order and rules out extra requests.
    EXPECT_EQ(f.shell.requests(),
              (std::vector<std::string>{"hide pill", "start_dragging pill", "focus copilot-popout"}));
    EXPECT_TRUE(f.shell.window("main")->visible);

    const auto size = f.call("meeting-banner", "plugin:window|inner_size");
    ASSERT_TRUE(size.ok);
    // The fake window's starting size, given back as floating-point numbers.
    EXPECT_EQ(size.value, (nlohmann::json{{"width", 800.0}, {"height", 600.0}}));
    // False because the pill was hidden at the start of this test.
    EXPECT_EQ(f.call("pill", "plugin:window|is_visible").value, false);
    const auto bad = f.call("meeting-banner", "plugin:window|set_size", {{"width", -1}, {"height", 10}});
    EXPECT_FALSE(bad.ok);
    // Closing a window does not take away its label's grant, so the next call passes the access
    // table and fails on the missing window instead.
    f.shell.close("pill");
    EXPECT_EQ(f.call("pill", "plugin:window|show").value, "show failed: the window is not available");
}

TEST(PlatformRouter, EventsGoToEveryWindowAndNamesAreChecked) {
    PluginFixture f;
    EXPECT_TRUE(f.call("copilot-popout", "plugin:event|emit",
                       {{"event", "cohost_ownership"}, {"payload", {{"state", "owned"}}}})
                    .ok);
    // One emit is recorded as one shell event, not as one for each window.
    ASSERT_EQ(f.shell.events_named("cohost_ownership").size(), 1u);
    EXPECT_EQ(f.shell.events_named("cohost_ownership")[0].payload, (nlohmann::json{{"state", "owned"}}));
    // The reply to listen carries the id that unlisten has to be given.
    const auto id = f.call("pill", "plugin:event|listen", {{"event", "deep-link://new-url"}});
    ASSERT_TRUE(id.ok);
    EXPECT_TRUE(f.call("pill", "plugin:event|unlisten", {{"event", "deep-link://new-url"}, {"eventId", id.value}}).ok);
    // Empty names and names with a space, a quote or script punctuation are turned down, while the
    // hyphen, colon and slashes of the deep-link name above are accepted.
    for (const char* bad : {"", "a b", "x;alert(1)", "ev\"ent"})
        EXPECT_FALSE(f.call("main", "plugin:event|emit", {{"event", bad}}).ok) << bad;
    // Still just the first event: listening, unlistening and the refused names added none.
    EXPECT_EQ(f.shell.events().size(), 1u);
}

TEST(PlatformRouter, AppOsDeepLinkAndProcess) {
    PluginFixture f;
    EXPECT_EQ(f.call("pill", "plugin:app|version").value, "0.3.36");
    EXPECT_EQ(f.call("main", "plugin:os|platform").value, "linux");
    EXPECT_EQ(f.call("main", "plugin:os|version").value, "12");
    // Null until a link has been stored, then an array of the links.
    EXPECT_EQ(f.call("main", "plugin:deep-link|get_current").value, nullptr);
    f.deep_links.replace({"pendro://share/abc"});
    EXPECT_EQ(f.call("main", "plugin:deep-link|get_current").value, nlohmann::json::array({"pendro://share/abc"}));
    EXPECT_TRUE(f.call("main", "plugin:process|restart").ok);
    EXPECT_EQ(f.shell.restarts(), 1);
    EXPECT_TRUE(f.call("main", "plugin:process|exit", {{"code", 3}}).ok);
    // The 0 comes from the restart, which also asks the shell to exit, and the 3 from the explicit
    // exit after it.
    EXPECT_EQ(f.shell.exit_codes(), (std::vector<int>{0, 3}));
}

TEST(PlatformRouter, BadArgumentsAreAnsweredNotThrown) {
    PluginFixture f;
    // A missing key and a key of the wrong type get different messages, each naming the command
    // and the key.
    EXPECT_EQ(f.call("main", "plugin:shell|open").value, "command plugin:shell|open missing required key path");
    EXPECT_EQ(f.call("main", "plugin:shell|open", {{"path", 5}}).value,
              "invalid args `path` for command `plugin:shell|open`");
    // Goes to the router directly because call() can send JSON only, and this body is raw bytes.
    // The callback may refer to the local promise since the test waits for the reply before
    // leaving.
    std::promise<platform::CommandReply> p;
    f.plugins->route({"plugin:shell|open", std::vector<std::uint8_t>{1, 2}, "main",
                      [&p](platform::CommandReply r) { p.set_value(std::move(r)); }});
    EXPECT_FALSE(p.get_future().get().ok);
}

TEST(PlatformRouter, NotificationsArePermittedAndSendOrFailWithTheSystemsError) {
    PluginFixture f;
    EXPECT_EQ(f.call("main", "plugin:notification|is_permission_granted").value, true);
    EXPECT_EQ(f.call("main", "plugin:notification|request_permission").value, "granted");
    EXPECT_TRUE(f.call("main", "plugin:notification|notify", {{"title", "Pendro"}, {"body", "still running"}}).ok);
    // Set after a first success, so the same notifier is seen both sending and failing. The reply
    // must carry this text unchanged.
    f.notifier.failure = "The name org.freedesktop.Notifications was not provided by any .service files";
    EXPECT_EQ(f.call("main", "plugin:notification|notify", {{"title", "x"}}).value, *f.notifier.failure);
    EXPECT_EQ(f.notifier.sent.size(), 2u);
    EXPECT_EQ(f.notifier.sent[0], (std::pair<std::string, std::string>{"Pendro", "still running"}));
}

}  // namespace
}  // namespace pendro::testing
