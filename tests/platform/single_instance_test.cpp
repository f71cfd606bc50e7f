/*
 * Tests how a later launch finds the running one through a Unix socket and hands over its
 * arguments and working folder, where that socket may live, and what the first instance does with
 * a link it receives. SingleInstance::acquire returns an owner when the caller becomes the
 * instance and nothing after a handoff, with handed telling which of the two happened. Handoffs
 * arrive through a callback, so the tests collect them under a lock and wait. The last tests skip
 * the socket and pass command lines straight to the link functions.
 */
#include "root/deep_links.h"
#include "platform/single_instance.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>

namespace pendro::platform {
namespace {

// Fixed for the life of the process, so the tests and the clean-up at exit agree on the folder,
// while parallel test binaries stay apart.
std::filesystem::path socket_dir() {
    return std::filesystem::temp_directory_path() / ("pendro-si-" + std::to_string(::getpid()));
}

// The tests' sockets share one folder, removed when the binary exits.
struct RemoveSocketDir {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the process.
    ~RemoveSocketDir() {
        std::error_code ignored;
        std::filesystem::remove_all(socket_dir(), ignored);
    }
} remove_socket_dir;

// Removes any file of that name, so a test starts with no socket at its path.
std::filesystem::path socket_path(const char* name) {
    auto dir = socket_dir();
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::filesystem::remove(path);
    return path;
}

// The callback appends under the mutex and notifies. wait checks the count before it sleeps, so
// handoffs that came earlier are included, and after five seconds it returns false instead of
// hanging the test.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Handoff> handoffs;
    bool wait(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return handoffs.size() >= n; });
    }
};

TEST(SingleInstance, ASecondLaunchHandsItsCommandLineToTheFirst) {
    const auto path = socket_path("a.sock");
    Received received;
    // Starts as the opposite of what is expected, so the check below fails if acquire leaves it
    // untouched.
    bool handed = true;
    auto first = SingleInstance::acquire(
        path, {{"pendro"}, "/"},
        [&](Handoff h) {
            std::lock_guard lock(received.mutex);
            received.handoffs.push_back(std::move(h));
            received.cv.notify_all();
        },
        handed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(handed);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600) << "owner-only";

    // Both launches must be handed over, which shows that the owner goes on listening after its
    // first handoff.
    for (const char* link : {"pendro://auth/callback", "pendro://share/2"}) {
        auto second = SingleInstance::acquire(path, {{"pendro", link}, "/home/x"}, nullptr, handed);
        EXPECT_FALSE(second);
        EXPECT_TRUE(handed);
    }
    // The callback may still be running when the second launch's acquire returns, so the list is
    // read after both entries are in.
    ASSERT_TRUE(received.wait(2));
    EXPECT_EQ(received.handoffs[0].args, (std::vector<std::string>{"pendro", "pendro://auth/callback"}));
    EXPECT_EQ(received.handoffs[0].cwd, "/home/x");
    EXPECT_EQ(received.handoffs[1].args[1], "pendro://share/2");

    // The owner object is still alive here; release alone has to take the socket file away, so
    // that the next launch finds no one to hand over to.
    first->release();
    EXPECT_FALSE(std::filesystem::exists(path)) << "released before a relaunch";
    auto next = SingleInstance::acquire(path, {{"pendro"}, "/"}, nullptr, handed);
    EXPECT_TRUE(next);
    EXPECT_FALSE(handed) << "after the owner let go, the next launch becomes the instance";
}

TEST(SingleInstance, ArgumentsThatAreNotUtf8AreStillHandedOver) {
    const auto path = socket_path("bytes.sock");
    Received received;
    bool handed = false;
    auto first = SingleInstance::acquire(
        path, {{"pendro"}, "/"},
        [&](Handoff h) {
            std::lock_guard lock(received.mutex);
            received.handoffs.push_back(std::move(h));
            received.cv.notify_all();
        },
        handed);
    ASSERT_TRUE(first);
    // A Latin-1 file name and a cut-off sequence, as a shell may pass them.
    auto second = SingleInstance::acquire(path, {{"pendro", "caf\xE9.txt", "\xE2\x82"}, "/home/\xFF"}, nullptr, handed);
    EXPECT_FALSE(second);
    EXPECT_TRUE(handed);
    ASSERT_TRUE(received.wait(1));
    // The handoff travels as JSON, which has to be UTF-8, so bad bytes become U+FFFD, written EF
    // BF BD. E9 is followed by a dot instead of a continuation byte and gives one mark; E2 82
    // lacks its third byte, and the pair gives one mark as well.
    EXPECT_EQ(received.handoffs[0].args, (std::vector<std::string>{"pendro", "caf\xEF\xBF\xBD.txt", "\xEF\xBF\xBD"}));
    EXPECT_EQ(received.handoffs[0].cwd, "/home/\xEF\xBF\xBD");
}

TEST(SingleInstance, TheHandoffLineIsReadStrictly) {
    // No handoff means the whole line is refused, as for broken JSON, a top level that is not an
    // object, or args that is not an array. Smaller faults are tolerated: ["pendro",1,null,"b"]
    // keeps its two strings, and a cwd that is absent or not a string reads as empty.
    struct Case {
        std::string line;
        std::optional<Handoff> handoff;
    } cases[] = {
        {R"({"args":["pendro","pendro://a"],"cwd":"/x"})", Handoff{{"pendro", "pendro://a"}, "/x"}},
        {R"({"args":["pendro",1,null,"b"]})", Handoff{{"pendro", "b"}, ""}},
        {R"({"args":[],"cwd":7})", Handoff{{}, ""}},
        {R"({"cwd":"/x"})", std::nullopt},
        {R"({"args":"pendro"})", std::nullopt},
        {R"(["pendro"])", std::nullopt},
        {R"({"args":["a")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_handoff(c.line);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(read.has_value(), c.handoff.has_value()) << c.line;
        if (!read) continue;
        EXPECT_EQ(read->args, c.handoff->args) << c.line;
        EXPECT_EQ(read->cwd, c.handoff->cwd) << c.line;
    }
}

TEST(SingleInstance, AStaleSocketIsReplaced) {
    const auto path = socket_path("stale.sock");
    {
        // A socket file that nobody listens on, as a crash leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first, so the path is terminated and bind can be given the size of the whole
        // struct.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    bool handed = true;
    // The file exists but nothing answers on it, so acquire must take the path over instead of
    // failing or reporting a handoff.
    auto owner = SingleInstance::acquire(path, {{"pendro"}, "/"}, nullptr, handed);
    EXPECT_TRUE(owner);
    EXPECT_FALSE(handed);
}

// TMPDIR at a fresh folder and no runtime folder, as under ssh or su.
class TempSocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into strings, because the pointer from getenv may not survive the later changes
        // to the environment.
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) runtime = value;
        if (const char* value = std::getenv("TMPDIR")) tmpdir = value;
        // Worked out before TMPDIR is changed, since temp_directory_path reads that variable.
        root = std::filesystem::temp_directory_path() / ("pendro-si-tmp-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::chmod(root.c_str(), 01777);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", root.c_str(), 1);
        // The per-user folder that default_socket_path is expected to choose. It is not created
        // here, so the first call has to make it.
        folder = root / ("pendro-" + std::to_string(::getuid()));
    }
    void TearDown() override {
        // Needs no else branch: SetUp has already unset this variable, so one that was absent
        // before stays absent.
        if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        if (tmpdir)
            ::setenv("TMPDIR", tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(root);
    }
    // Empty means the variable was not set, which differs from being set to an empty string.
    std::optional<std::string> runtime, tmpdir;
    std::filesystem::path root, folder;
};

TEST_F(TempSocketFolder, TheFolderIsUsedOnlyWhenItIsOursAndPrivate) {
    std::string refusal;
    EXPECT_EQ(SingleInstance::default_socket_path("app.test", refusal), folder / "app.test.sock");
    EXPECT_EQ(refusal, "");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "made private";
    // The second call meets the folder that the first one made and must accept it.
    EXPECT_EQ(SingleInstance::default_socket_path("app.test", refusal), folder / "app.test.sock") << "and used again";

    // Each make puts something unsuitable where the folder belongs; default_socket_path must then
    // give an empty path and a reason, not repair what it finds.
    struct Case {
        const char* name;
        std::function<void()> make;
        bool needs_root;
    } cases[] = {
        {"open to others",
         [&] {
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0755);
         },
         false},
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directories(root / "real");
             ::chmod((root / "real").c_str(), 0700);
             // The target is private and owned by this user, so the link itself is the reason for
             // the refusal.
             std::filesystem::create_directory_symlink(root / "real", folder);
         },
         false},
        {"made by another user",
         [&] {
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0700);
             // A failed ASSERT leaves this lambda only, and the loop below carries on with its
             // check.
             ASSERT_EQ(::chown(folder.c_str(), 54321, 54321), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves out this one case without root, where GTEST_SKIP would mark the whole test as
        // skipped.
        if (c.needs_root && ::geteuid() != 0) continue;
        // Clears what the first check or the previous case left. A link is removed without
        // touching its target.
        std::filesystem::remove_all(folder);
        c.make();
        EXPECT_EQ(SingleInstance::default_socket_path("app.test", refusal), std::filesystem::path());
        EXPECT_NE(refusal, "");
    }
}

TEST(SingleInstance, AListenerOfAnotherUserIsHandedNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
    const auto dir = std::filesystem::temp_directory_path() / ("pendro-si-other-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The child gives up root before it binds, so the folder has to belong to its new user for the
    // socket to be created.
    ASSERT_EQ(::chown(dir.c_str(), 54321, 54321), 0);
    const auto path = dir / "app.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // The child writes to both pipes: to ready once it is listening, and to report with the number
    // of bytes it received.
    int ready[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed first, because after setuid the process may no longer do so. Leaving
    // through _exit skips static destructors, among them the one that removes the shared socket
    // folder. Each failing step has its own exit code from 2 to 5.
    if (child == 0) {
        // Another user listening where the launch looks: it reports how many bytes reached it.
        if (::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(2);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
            ::_exit(3);
        char one = 1;
        // Sent after listen has succeeded, so the parent cannot look for the socket too early.
        if (::write(ready[1], &one, 1) != 1) ::_exit(4);
        long received = 0;
        pollfd waiting{listener, POLLIN, 0};
        // If no one connects within five seconds, the count stays 0 and is still reported.
        if (::poll(&waiting, 1, 5000) == 1) {
            const int client = ::accept(listener, nullptr, nullptr);
            // A client that connects but stays silent ends the read loop after one second; one
            // that closes ends it at once.
            timeval timeout{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(client, buffer, sizeof buffer)) > 0) received += n;
        }
        if (::write(report[1], &received, sizeof received) != sizeof received) ::_exit(5);
        ::_exit(0);
    }
    char one = 0;
    // Blocks until the child is listening, so the launch below does meet a listener.
    ASSERT_EQ(::read(ready[0], &one, 1), 1);

    bool handed = true;
    auto instance =
        SingleInstance::acquire(path, {{"pendro", "pendro://auth/callback?code=secret"}, "/"}, nullptr, handed);
    EXPECT_FALSE(handed);
    EXPECT_TRUE(instance) << "the launch runs, alone";
    // Starts at -1, so a read that fails is not taken for a count of zero.
    long received = -1;
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0) << "the other user's listener was sent the command line";
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Let go before its folder is removed.
    instance.reset();
    for (int fd : {ready[0], ready[1], report[0], report[1]}) ::close(fd);
    std::filesystem::remove_all(dir);
}

// The first entry is the program itself, so a link counts when it is the one argument after it.
// With "--flag" in front there are two, and the link is ignored.
TEST(DeepLinks, OnlyALoneArgumentOfOurScheme) {
    const std::vector<std::string> schemes = {"pendro"};
    using Args = std::vector<std::string>;
    EXPECT_EQ(deep_link_in(Args{"p", "pendro://auth/callback"}, schemes), "pendro://auth/callback");
    EXPECT_EQ(deep_link_in(Args{"p", "pendro://share/abc?x=1"}, schemes), "pendro://share/abc?x=1");
    EXPECT_FALSE(deep_link_in(Args{"p"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "--flag", "pendro://auth/callback"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "https://example.com/"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "not a url"}, schemes));
    // The bare scheme name is not a link.
    EXPECT_FALSE(deep_link_in(Args{"p", "pendro"}, schemes));
}

TEST(DeepLinks, SecondLaunchAnnouncesTheLinkAndBringsTheWindowForward) {
    testing::TestApp t;
    t.shell.add_window("main");
    // Hidden first, so that being visible afterwards can be put down to the second launch.
    t.shell.change("main", [](testing::FakeWindow& w) { w.visible = false; });
    const std::vector<std::string> schemes = {"pendro"};

    // A launch without a link still brings the window forward but announces nothing.
    on_second_instance(*t.app, {{"p"}, "/"}, schemes);
    EXPECT_TRUE(t.shell.window("main")->visible);
    EXPECT_TRUE(t.shell.events_named("deep-link://new-url").empty());

    // Of these three launches the middle one has a foreign scheme, so two events are expected, in
    // launch order.
    on_second_instance(*t.app, {{"p", "pendro://a"}, "/"}, schemes);
    on_second_instance(*t.app, {{"p", "https://b.test/"}, "/"}, schemes);
    on_second_instance(*t.app, {{"p", "pendro://c"}, "/"}, schemes);
    const auto events = t.shell.events_named("deep-link://new-url");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, nlohmann::json::array({"pendro://a"}));
    EXPECT_EQ(events[1].payload, nlohmann::json::array({"pendro://c"}));
    // The stored links are replaced by each accepted one, not added to, so just the last remains.
    EXPECT_EQ(t.app->deep_links().current(), std::vector<std::string>{"pendro://c"});
}

}  // namespace
}  // namespace pendro::platform
