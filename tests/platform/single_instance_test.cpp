#include "root/deep_links.h"
#include "platform/single_instance.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>

namespace pendro::platform {
namespace {

std::filesystem::path socket_dir() {
    return std::filesystem::temp_directory_path() / ("pendro-si-" + std::to_string(::getpid()));
}

// The tests' sockets share one folder, removed when the binary exits.
struct RemoveSocketDir {
    ~RemoveSocketDir() {
        std::error_code ignored;
        std::filesystem::remove_all(socket_dir(), ignored);
    }
} remove_socket_dir;

std::filesystem::path socket_path(const char* name) {
    auto dir = socket_dir();
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::filesystem::remove(path);
    return path;
}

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

    for (const char* link : {"pendro://auth/callback", "pendro://share/2"}) {
        auto second = SingleInstance::acquire(path, {{"pendro", link}, "/home/x"}, nullptr, handed);
        EXPECT_FALSE(second);
        EXPECT_TRUE(handed);
    }
    ASSERT_TRUE(received.wait(2));
    EXPECT_EQ(received.handoffs[0].args, (std::vector<std::string>{"pendro", "pendro://auth/callback"}));
    EXPECT_EQ(received.handoffs[0].cwd, "/home/x");
    EXPECT_EQ(received.handoffs[1].args[1], "pendro://share/2");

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
    EXPECT_EQ(received.handoffs[0].args, (std::vector<std::string>{"pendro", "caf\xEF\xBF\xBD.txt", "\xEF\xBF\xBD"}));
    EXPECT_EQ(received.handoffs[0].cwd, "/home/\xEF\xBF\xBD");
}

TEST(SingleInstance, TheHandoffLineIsReadStrictly) {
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
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    bool handed = true;
    auto owner = SingleInstance::acquire(path, {{"pendro"}, "/"}, nullptr, handed);
    EXPECT_TRUE(owner);
    EXPECT_FALSE(handed);
}

TEST(DeepLinks, OnlyALoneArgumentOfOurScheme) {
    const std::vector<std::string> schemes = {"pendro"};
    using Args = std::vector<std::string>;
    EXPECT_EQ(deep_link_in(Args{"p", "pendro://auth/callback"}, schemes), "pendro://auth/callback");
    EXPECT_EQ(deep_link_in(Args{"p", "pendro://share/abc?x=1"}, schemes), "pendro://share/abc?x=1");
    EXPECT_FALSE(deep_link_in(Args{"p"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "--flag", "pendro://auth/callback"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "https://example.com/"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "not a url"}, schemes));
    EXPECT_FALSE(deep_link_in(Args{"p", "pendro"}, schemes));
}

TEST(DeepLinks, SecondLaunchAnnouncesTheLinkAndBringsTheWindowForward) {
    testing::TestApp t;
    t.shell.add_window("main");
    t.shell.change("main", [](testing::FakeWindow& w) { w.visible = false; });
    const std::vector<std::string> schemes = {"pendro"};

    on_second_instance(*t.app, {{"p"}, "/"}, schemes);
    EXPECT_TRUE(t.shell.window("main")->visible);
    EXPECT_TRUE(t.shell.events_named("deep-link://new-url").empty());

    on_second_instance(*t.app, {{"p", "pendro://a"}, "/"}, schemes);
    on_second_instance(*t.app, {{"p", "https://b.test/"}, "/"}, schemes);
    on_second_instance(*t.app, {{"p", "pendro://c"}, "/"}, schemes);
    const auto events = t.shell.events_named("deep-link://new-url");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, nlohmann::json::array({"pendro://a"}));
    EXPECT_EQ(events[1].payload, nlohmann::json::array({"pendro://c"}));
    EXPECT_EQ(t.app->deep_links().current(), std::vector<std::string>{"pendro://c"});
}

}  // namespace
}  // namespace pendro::platform
