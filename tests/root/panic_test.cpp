/*
 * Raises panics on the test's thread, on a plain thread and inside a runtime task, then checks
 * what the installed hook passes on. The fake shell records each "native_panic" event, and that
 * record is what the tests read. A hook set before install_panic_hook still runs, so the first
 * test sets its own beforehand to observe it.
 */
#include "base/panic.h"
#include "root/setup.h"
#include "support/panic_hook_guard.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <thread>

namespace pendro {
namespace {

using testing::TestApp;

using testing::PanicHookTest;

TEST_F(PanicHookTest, ReportsMessageAndLocationToEveryPageAfterThePreviousHook) {
    std::vector<std::string> order;
    set_panic_hook([&](const PanicInfo&) { order.push_back("previous"); });
    TestApp t;
    install_panic_hook(*t.app);

    // Declared outside the lambda so the location used for the panic can still be compared after
    // guarded returns.
    std::source_location where;
    const bool completed = guarded([&] {
        where = std::source_location::current();
        panic("boom", where);
    });
    EXPECT_FALSE(completed);
    ASSERT_EQ(order, std::vector<std::string>{"previous"});
    const auto events = t.shell.events_named("native_panic");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["message"], "boom");
    EXPECT_EQ(events[0].payload["location"], format_location(where));
    const std::string location = events[0].payload["location"];
    // The path starts at the source root, so the text does not depend on where the checkout lies.
    EXPECT_TRUE(location.starts_with("tests/root/panic_test.cpp:")) << location;
}

TEST_F(PanicHookTest, PayloadsThatAreNotText) {
    std::vector<PanicInfo> seen;
    set_panic_hook([&](const PanicInfo& info) { seen.push_back(info); });
    // An int carries no text, so the hook gets a fixed message; the exception's what() and the
    // string come through unchanged.
    guarded([] { throw 42; });
    guarded([] { throw std::runtime_error("plain"); });
    guarded([] { throw std::string("built"); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, "panic with non-string payload");
    EXPECT_EQ(seen[1].message, "plain");
    EXPECT_EQ(seen[2].message, "built");
    // Without a location of its own, the guard's section is named.
    EXPECT_TRUE(seen[1].location.starts_with("tests/root/panic_test.cpp:")) << seen[1].location;
}

TEST_F(PanicHookTest, WorkerThreadPanicsReachThePages) {
    TestApp t;
    install_panic_hook(*t.app);
    t.runtime.spawn([] { panic("in a task"); });
    std::thread([] { guarded([] { panic("on a thread"); }); }).join();
    // join covers only the thread. The task may still be running, so the test waits until both
    // events are in.
    ASSERT_TRUE(t.shell.wait_for("native_panic", 2));
    // A set, because the two panics may arrive in either order.
    std::set<std::string> messages;
    for (const auto& e : t.shell.events_named("native_panic")) messages.insert(e.payload["message"]);
    EXPECT_EQ(messages, (std::set<std::string>{"in a task", "on a thread"}));
    // The worker survived its task's panic.
    std::promise<void> ran;
    t.runtime.spawn([&] { ran.set_value(); });
    // The time limit turns a dead worker into a failure instead of a hang.
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace pendro
