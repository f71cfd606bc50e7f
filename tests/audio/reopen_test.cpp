#include "audio/reopen.h"

#include "support/audio/scripted_backend.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

namespace pendro::audio {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& holds) {
    for (int i = 0; i < 4000; ++i) {
        if (holds()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The pauses the reopener announced after each failed attempt, in order.
std::vector<long> announced_pauses(const std::string& log) {
    std::vector<long> out;
    const std::regex pause("reopen attempt \\d+ failed: no device — next try in (\\d+) ms");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pause); it != std::sregex_iterator(); ++it)
        out.push_back(std::stol((*it)[1]));
    return out;
}

// A headset back after a minute is picked up within the cap, not a minute later.
TEST(ReopeningCapture, PausesDoubleUpToTheCapAndStayThere) {
    testing::LogCapture logs(log::Level::debug);
    std::atomic<int> attempts{0};
    std::atomic<int> lost{0};
    ReopeningCapture capture(
        CaptureSource::microphone,
        [&](ErrorCallback) -> Result<OpenedCapture> {
            ++attempts;
            return Error{"no device"};
        },
        ReopenListener{[&](const std::string&) { ++lost; }, nullptr, nullptr}, ReopenPolicy{1ms, 8ms});
    auto fail = capture.error_callback();
    capture.adopt(OpenedCapture{});
    fail("unplugged");
    ASSERT_TRUE(eventually([&] { return announced_pauses(logs.text()).size() >= 10; })) << logs.text();
    auto pauses = announced_pauses(logs.text());
    pauses.resize(10);
    EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(lost.load(), 1) << "the page hears of the loss once";
}

// The defaults changed: the stream moves when the default is another device,
// and stays when it is the one it runs on or there is none.
TEST(ReopeningCapture, FollowsTheDefaultDevice) {
    struct Case {
        const char* name;
        bool new_default;  // the probe names another device than the stream's
        bool no_default;   // the probe finds none
    } cases[] = {{"another default", true, false}, {"the same default", false, false}, {"no default", false, true}};
    for (const auto& c : cases) {
        testing::ScriptedBackend backend;
        auto speakers = backend.add({.name = "Speakers"});
        auto headset = backend.add({.name = "Headset"});
        std::mutex mutex;
        std::shared_ptr<testing::ScriptedDevice> current = c.new_default ? headset : speakers;
        std::vector<std::string> heard;
        auto hear = [&](std::string what) {
            std::lock_guard lock(mutex);
            heard.push_back(std::move(what));
        };
        std::atomic<int> opened{0};
        ReopeningCapture capture(
            CaptureSource::system,
            [&](ErrorCallback) -> Result<OpenedCapture> {
                ++opened;
                std::lock_guard lock(mutex);
                return OpenedCapture{current, nullptr, "Headset"};
            },
            ReopenListener{[&](const std::string& e) { hear("lost " + e); },
                           [&](const std::string& d) { hear("restored " + d); }, [&] { hear("moving"); }},
            ReopenPolicy{1ms, 8ms},
            [&]() -> std::optional<std::string> {
                std::lock_guard lock(mutex);
                if (c.no_default) return std::nullopt;
                return current->id();
            });
        capture.adopt(OpenedCapture{speakers, nullptr, "Speakers"});
        capture.defaults_changed()();
        if (c.new_default) {
            ASSERT_TRUE(eventually([&] {
                std::lock_guard lock(mutex);
                return heard.size() >= 2;
            })) << c.name;
            std::lock_guard lock(mutex);
            EXPECT_EQ(heard, (std::vector<std::string>{"moving", "restored Headset"})) << c.name;
            EXPECT_EQ(opened.load(), 1) << c.name;
        } else {
            // A second, later notice is handled after the first: once it is, so was the first.
            capture.defaults_changed()();
            std::this_thread::sleep_for(50ms);
            std::lock_guard lock(mutex);
            EXPECT_TRUE(heard.empty()) << c.name;
            EXPECT_EQ(opened.load(), 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace pendro::audio
