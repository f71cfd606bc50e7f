#include "platform/gtk/gl_renderer.h"

#include <gtest/gtest.h>

namespace pendro::platform::gtk {
namespace {

TEST(Acceleration, TheMainViewPaintsInSoftwareUnlessTheDisplayHasAHardwareGl) {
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
        EXPECT_EQ(choice.policy, c.expected) << c.renderer.value_or("(no GL)") << " forced=" << (c.forced ? c.forced : "");
        EXPECT_FALSE(choice.reason.empty());
    }
}

}  // namespace
}  // namespace pendro::platform::gtk
