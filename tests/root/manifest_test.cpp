/*
 * Builds the application context from an empty asset table and compares it with literal values:
 * window, tray, security policy, package data and icon pixels. A last test feeds the version
 * parser good and bad text. The Manifest tests each build a context of their own, so none depends
 * on another having run. The version is spelled out twice, once as text and once as three numbers,
 * so a version bump touches both.
 */
#include "base/build_settings.h"
#include "root/manifest.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

// At namespace scope, so it outlasts each record and context made from it.
const platform::AssetTable kEmptyTable{};

TEST(Manifest, IdentityWindowAndTray) {
    const auto context = generated_context(platform::AssetRecord(kEmptyTable));
    const auto& c = context.config;
    EXPECT_EQ(c.product_name, "Pendro");
    EXPECT_EQ(c.version, "0.3.36");
    EXPECT_EQ(c.identifier, "app.pendro.desktop");
    ASSERT_EQ(c.windows.size(), 1u) << "companion windows are built at run time, not configured";
    const auto* main = context.window("main");
    // Stops the test here, since the checks below dereference the pointer.
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Pendro");
    EXPECT_EQ(main->width, 1280);
    EXPECT_EQ(main->height, 800);
    EXPECT_EQ(main->min_width, 960);
    EXPECT_EQ(main->min_height, 600);
    EXPECT_TRUE(main->centered);
    EXPECT_TRUE(main->dark);
    ASSERT_TRUE(c.tray);
    EXPECT_EQ(c.tray->id, "main-tray");
    EXPECT_EQ(c.tray->tooltip, "Pendro");
    // Vector equality compares order too, so a reordered list fails as well as a changed one.
    EXPECT_EQ(c.security.capabilities,
              (std::vector<std::string>{"main-capability", "pill-capability", "meeting-banner-capability",
                                        "copilot-popout-capability"}));
    EXPECT_EQ(c.plugins["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"pendro"}));
    // Only the end of the address is compared, which leaves the host open.
    EXPECT_TRUE(c.plugins["updater"]["endpoints"][0].get<std::string>().ends_with(
        "/storage/v1/object/public/releases/latest.json"));
}

TEST(Manifest, PackageInformationAndIcons) {
    const auto context = generated_context(platform::AssetRecord(kEmptyTable));
    EXPECT_EQ(context.package_info.name, "Pendro");
    EXPECT_EQ(context.package_info.version, (platform::SemVer{0, 3, 36}));
    EXPECT_EQ(context.package_info.description, "Pendro — AI meeting companion");
    EXPECT_EQ(context.package_info.internal_name, "pendro");
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.plugin_scripts);

    const auto& window_icon = context.default_window_icon;
    ASSERT_EQ(window_icon.width, 16u);
    ASSERT_EQ(window_icon.height, 16u);
    // Pixels lie row by row, four bytes each with alpha last: (8, 8) reads byte (8 * 16 + 8) * 4 +
    // 3 = 547. The 16 is fixed, hence the size assertions first.
    const auto alpha = [&](unsigned x, unsigned y) { return window_icon.rgba[(y * 16 + x) * 4 + 3]; };
    for (auto [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {0u, 15u}, {15u, 15u}})
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(8, 8), 255);

    const auto& tray = context.tray_icon;
    ASSERT_EQ(tray.width, 32u);
    ASSERT_EQ(tray.height, 32u);
    // ASSERT ends the test at the first bad pixel instead of printing up to 1024 failures.
    for (unsigned i = 0; i < 32 * 32; ++i) ASSERT_EQ(tray.rgba[i * 4 + 3], 255) << "pixel " << i;
}

TEST(Manifest, OnlyDevelopmentBuildsCarryTheDevelopmentPolicyAndServer) {
    const auto context = generated_context(platform::AssetRecord(kEmptyTable));
    // Outside a template both branches must still compile, though only one runs in a given build.
    if constexpr (build::kDevBuild) {
        EXPECT_NE(context.config.security.dev_csp.find("localhost:5173"), std::string::npos);
        EXPECT_EQ(context.served_policy(), context.config.security.dev_csp);
    } else {
        EXPECT_TRUE(context.config.security.dev_csp.empty());
        EXPECT_TRUE(context.config.dev_url.empty());
        EXPECT_EQ(context.served_policy(), context.config.security.csp);
    }
    // Holds in both kinds of build: the development port stays out of the main policy.
    EXPECT_EQ(context.config.security.csp.find("5173"), std::string::npos);
}

TEST(SemVer, ParsesOnlyPlainVersions) {
    EXPECT_EQ(platform::SemVer::parse("0.3.36"), (platform::SemVer{0, 3, 36}));
    // One fault each: empty, a part short, a part too many, a letter, a leading zero, a suffix, a
    // leading space.
    for (const char* bad : {"", "0.3", "0.3.36.1", "0.3.x", "01.3.36", "0.3.36-beta", " 0.3.36"})
        EXPECT_FALSE(platform::SemVer::parse(bad)) << bad;
}

}  // namespace
}  // namespace pendro
