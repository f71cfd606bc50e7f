/*
 * Runs setup_app on a test app with a fake shell and, where needed, fake control server and
 * microphone monitor. Results are read back through a command's reply, the shell's recorded events
 * and the fake window's state. setup_app returns an optional error, so a false result means
 * success. SetupTest is the panic hook fixture under another name, since setup_app installs such a
 * hook.
 */
#include "base/panic.h"
#include "root/setup.h"
#include "support/call.h"
#include "support/panic_hook_guard.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

using testing::call;
using testing::TestApp;

// Answers with a fixed port and a 64-character token, or with `failure` if the test sets that
// before calling setup_app.
class ControlServerDouble final : public ControlServer {
public:
    std::optional<Error> failure;
    Result<ControlServerInfo> start(App&) override {
        if (failure) return *failure;
        return ControlServerInfo{50123, std::string(64, 'f')};
    }
};

// Counts starts, so a test can tell that setup reached the monitor exactly once.
class MicMonitorDouble final : public MicMonitor {
public:
    int starts = 0;
    void start(App&) override { ++starts; }
    void stop() override {}
};

using SetupTest = testing::PanicHookTest;

TEST_F(SetupTest, StoresTheControlServersPortAndToken) {
    ControlServerDouble server;
    MicMonitorDouble mic;
    // The doubles are declared before the app, so they are destroyed after it and its pointers to
    // them stay valid.
    TestApp t(nullptr, &server, &mic);
    // Asked before setup, the command replies with the error text as its value.
    EXPECT_EQ(call(*t.app, "get_control_server_info")->value, "control server not yet initialized");
    EXPECT_FALSE(setup_app(*t.app));
    const auto reply = call(*t.app, "get_control_server_info");
    ASSERT_TRUE(reply->ok);
    EXPECT_EQ(reply->value["port"], 50123);
    EXPECT_EQ(mic.starts, 1);
}

TEST_F(SetupTest, RunsOnWithoutTheControlServer) {
    ControlServerDouble server;
    server.failure = Error{"control server bind failed: address in use"};
    MicMonitorDouble mic;
    TestApp t(nullptr, &server, &mic);
    // A control server that cannot bind is not a setup error; the command just goes on giving its
    // "not yet initialized" reply.
    EXPECT_FALSE(setup_app(*t.app));
    EXPECT_EQ(call(*t.app, "get_control_server_info")->value, "control server not yet initialized");
    EXPECT_EQ(mic.starts, 1) << "the microphone monitor starts even when the control server failed";
}

TEST_F(SetupTest, InstallsThePanicHook) {
    TestApp t;
    EXPECT_FALSE(setup_app(*t.app));
    // guarded catches the panic, so it ends the lambda and not the test.
    guarded([] { panic("after setup"); });
    ASSERT_EQ(t.shell.events_named("native_panic").size(), 1u);
}

}  // namespace
}  // namespace pendro

namespace pendro {
namespace {

TEST_F(SetupTest, AttachesTheTrayMenuAndItsHandlers) {
    TestApp t;
    // The tray has to exist before setup_app runs, because the menu and handlers are attached
    // there. The tests above have none, and setup still succeeds.
    t.shell.tray.emplace();
    t.shell.add_window("main", {});
    // Hidden and minimized at first, so the checks after the click show that both were undone.
    t.shell.change("main", [](testing::FakeWindow& w) { w.visible = false, w.minimized = true; });
    // ASSERT, because the handlers called below are empty until setup has filled them.
    ASSERT_FALSE(setup_app(*t.app));
    const auto& menu = t.shell.tray->menu;
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].id, "tray_show");
    EXPECT_EQ(menu[0].text, "Open Pendro");
    EXPECT_TRUE(menu[1].separator);
    EXPECT_EQ(menu[2].id, "tray_quit");
    EXPECT_EQ(menu[2].text, "Quit Pendro");

    using E = platform::TrayIconEvent;
    // Of the three events only a left button release opens the window: the left press fails on
    // state, the right release on button.
    t.shell.tray->icon_handler({E::Kind::click, E::Button::left, E::State::pressed});
    t.shell.tray->icon_handler({E::Kind::click, E::Button::right, E::State::released});
    EXPECT_FALSE(t.shell.window("main")->visible) << "a press or a right click does nothing";
    t.shell.tray->icon_handler({E::Kind::click, E::Button::left, E::State::released});
    EXPECT_TRUE(t.shell.window("main")->visible);
    EXPECT_FALSE(t.shell.window("main")->minimized);
    EXPECT_TRUE(t.shell.window("main")->focused);

    // Hidden again, or the menu entry's check would pass on what the click had done.
    t.shell.change("main", [](testing::FakeWindow& w) { w.visible = false; });
    t.shell.tray->menu_handler("tray_show");
    EXPECT_TRUE(t.shell.window("main")->visible);
    // An unknown id must not fall through to quitting, so no exit code may be recorded yet.
    t.shell.tray->menu_handler("something_else");
    EXPECT_TRUE(t.shell.exit_codes().empty());
    t.shell.tray->menu_handler("tray_quit");
    EXPECT_EQ(t.shell.exit_codes(), std::vector<int>{0});
}

TEST_F(SetupTest, AMenuThatCannotBeMadeFailsSetup) {
    TestApp t;
    t.shell.tray.emplace();
    // Set before setup_app, which must hand this text back unchanged as its error.
    t.shell.tray->menu_error = "the session bus refused the menu";
    const auto error = setup_app(*t.app);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "the session bus refused the menu");
}

}  // namespace
}  // namespace pendro
