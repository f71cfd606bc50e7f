/*
 * Tests how the main view's acceleration policy is chosen from the name of the GL renderer, and
 * how that name is remembered between starts. AccelerationMemo is used in two steps: at_start
 * gives a policy at once, from the file if it can, and recheck later asks the display and reports
 * a choice only when it differs. FakeDisplay counts the probes, because the point of the memo is
 * when the display is asked as much as what is decided. The file belongs to one display name, and
 * a forced policy bypasses both file and probe.
 */
#include "platform/gtk/gl_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pendro::platform::gtk {
namespace {

TEST(Acceleration, TheMainViewPaintsInSoftwareUnlessTheDisplayHasAHardwareGl) {
    // An empty renderer means that no GL was found and counts like a software one. The AMD case
    // mentions LLVM in its name, so that word alone must not mark a renderer as software; llvmpipe
    // does. A forced value that is not known, such as "sometimes", leaves the decision to the
    // renderer.
    struct Case {
        std::optional<std::string> renderer;
        const char* forced;
        Acceleration expected;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, Acceleration::never},
        {"softpipe", nullptr, Acceleration::never},
        {"Software Rasterizer (SWRast)", nullptr, Acceleration::never},
        {std::nullopt, nullptr, Acceleration::never},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, Acceleration::webkit_default},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", nullptr, Acceleration::webkit_default},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "default", Acceleration::webkit_default},
        {std::nullopt, "default", Acceleration::webkit_default},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "never", Acceleration::never},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "sometimes", Acceleration::webkit_default},
    };
    for (const auto& c : cases) {
        const auto choice = choose_acceleration(c.renderer, c.forced);
        EXPECT_EQ(choice.policy, c.expected)
            << c.renderer.value_or("(no GL)") << " forced=" << (c.forced ? c.forced : "");
        // A reason is required for every choice, forced ones included.
        EXPECT_FALSE(choice.reason.empty());
    }
}

// A display whose GL answers as told, counting the probes.
struct FakeDisplay {
    std::optional<std::string> renderer;
    int probes = 0;
    // The returned function holds a pointer to this object, so the display must outlive the memo
    // and stay where it is. The tests declare it first for that reason.
    AccelerationMemo::Probe probe() {
        return [this] {
            ++probes;
            return renderer;
        };
    }
};

class AccelerationMemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/gl-memo-XXXXXX";
        dir_ = mkdtemp(pattern);
        // The app folder does not exist yet, so storing an answer has to create it.
        file_ = dir_ / "app" / "gl-renderer.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::filesystem::path file_;
};

TEST_F(AccelerationMemoTest, ALaterStartTakesTheRememberedAnswerAndProbesOnlyAfterThePaint) {
    FakeDisplay display{"llvmpipe (LLVM 15.0.6, 256 bits)"};
    {
        AccelerationMemo first(file_, ":1", nullptr, display.probe());
        EXPECT_EQ(first.at_start().policy, Acceleration::never);
        EXPECT_EQ(display.probes, 1);  // nothing remembered yet: the first start has to ask
        EXPECT_EQ(first.recheck(), std::nullopt);
        EXPECT_EQ(display.probes, 1);  // the start's answer is the fresh one
    }
    AccelerationMemo second(file_, ":1", nullptr, display.probe());
    const auto choice = second.at_start();
    EXPECT_EQ(choice.policy, Acceleration::never);
    // The reason still names the renderer, although this start took it from the file.
    EXPECT_NE(choice.reason.find("llvmpipe"), std::string::npos) << choice.reason;
    EXPECT_EQ(display.probes, 1) << "the start-up probed although the answer was remembered";
    EXPECT_EQ(second.recheck(), std::nullopt);
    // The second start answered from the file, so this time recheck does ask the display: one
    // probe from the first start and one now. The answer is the same, so there is nothing to
    // change.
    EXPECT_EQ(display.probes, 2);
}

// The cases cover hardware becoming software, hardware becoming no GL, and no GL becoming
// hardware.
TEST_F(AccelerationMemoTest, ARecheckThatDisagreesGivesTheNewChoiceAndTheNextStartKeepsIt) {
    struct Case {
        std::optional<std::string> before, after;
        Acceleration at_start, changed_to;
    } cases[] = {
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "llvmpipe (LLVM 15.0.6, 256 bits)", Acceleration::webkit_default,
         Acceleration::never},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", std::nullopt, Acceleration::webkit_default, Acceleration::never},
        {std::nullopt, "AMD Radeon RX 6600 (radeonsi, navi23)", Acceleration::never, Acceleration::webkit_default},
    };
    for (const auto& c : cases) {
        // Removes what the previous case stored, so that each begins with its own remembered
        // answer.
        std::filesystem::remove(file_);
        remember_renderer(file_, ":1", c.before);
        FakeDisplay display{c.after};
        AccelerationMemo memo(file_, ":1", nullptr, display.probe());
        EXPECT_EQ(memo.at_start().policy, c.at_start);
        EXPECT_EQ(display.probes, 0);
        const auto changed = memo.recheck();
        ASSERT_TRUE(changed.has_value()) << c.after.value_or("(no GL)");
        EXPECT_EQ(changed->policy, c.changed_to);
        // Two levels of optional: the outer one is empty when nothing usable is remembered, the
        // inner one when the remembered answer is that there is no GL. The second case needs the
        // difference, as its new answer is an empty renderer.
        EXPECT_EQ(read_remembered_renderer(file_, ":1"), std::optional<std::optional<std::string>>{c.after});
        AccelerationMemo next(file_, ":1", nullptr, display.probe());
        EXPECT_EQ(next.at_start().policy, c.changed_to);
        // Still the single probe made by recheck: the next start found the corrected answer in the
        // file.
        EXPECT_EQ(display.probes, 1);
    }
}

TEST_F(AccelerationMemoTest, WhatCannotBeTrustedIsProbedAtStart) {
    // Missing, unreadable or foreign contents count as nothing remembered. In the second case the
    // file speaks for :0 while the program starts on :1, so its llvmpipe must not decide.
    struct Case {
        const char* name;
        const char* contents;  // null: no file
        const char* display;
    } cases[] = {
        {"no file", nullptr, ":1"},
        {"another display", R"({"display":":0","renderer":"llvmpipe"})", ":1"},
        {"not JSON", "llvmpipe", ":1"},
        {"a number for the renderer", R"({"display":":1","renderer":7})", ":1"},
        {"no renderer", R"({"display":":1"})", ":1"},
        {"empty", "", ":1"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file_);
        if (c.contents) {
            std::filesystem::create_directories(file_.parent_path());
            std::ofstream(file_) << c.contents;
        }
        FakeDisplay display{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"};
        AccelerationMemo memo(file_, c.display, nullptr, display.probe());
        // The display reports hardware, so a policy taken from the llvmpipe in the second case
        // would fail here.
        EXPECT_EQ(memo.at_start().policy, Acceleration::webkit_default) << c.name;
        EXPECT_EQ(display.probes, 1) << c.name;
        EXPECT_EQ(memo.recheck(), std::nullopt) << c.name;
        // The probe at start also replaces the unusable file, so the following start has an answer
        // to read.
        EXPECT_EQ(read_remembered_renderer(file_, c.display),
                  std::optional<std::optional<std::string>>{display.renderer})
            << c.name;
    }
}

// Forcing works against the facts in both directions: "default" wins over a remembered llvmpipe,
// "never" over a hardware display. Neither step probes, and the remembered answer stays for a
// later start without forcing.
TEST_F(AccelerationMemoTest, AForcedPolicyNeverProbes) {
    remember_renderer(file_, ":1", std::string("llvmpipe"));
    for (const char* forced : {"never", "default"}) {
        FakeDisplay display{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"};
        AccelerationMemo memo(file_, ":1", forced, display.probe());
        EXPECT_EQ(memo.at_start().policy,
                  std::string(forced) == "never" ? Acceleration::never : Acceleration::webkit_default);
        EXPECT_EQ(memo.recheck(), std::nullopt);
        EXPECT_EQ(display.probes, 0) << forced;
    }
    EXPECT_EQ(read_remembered_renderer(file_, ":1"),
              std::optional<std::optional<std::string>>{std::string("llvmpipe")});
}

}  // namespace
}  // namespace pendro::platform::gtk
