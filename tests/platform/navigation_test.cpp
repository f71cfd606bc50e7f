/*
 * Checks two decisions about addresses in the GTK shell: judge_navigation says whether a link
 * loads, goes to the system, becomes a download or is refused, and is_trusted_page says whether a
 * page may use native commands. Both are called directly with strings, without a window.
 */
#include "base/build_settings.h"
#include "platform/gtk/gtk_shell.h"

#include <gtest/gtest.h>

namespace pendro::platform::gtk {
namespace {

TEST(Navigation, OurPagesLoadOtherWebAddressesGoToTheSystemAndTheRestIsRefused) {
    // The dev server's address is an input to both functions; none of the cases here navigates to
    // it.
    const std::string dev = "http://localhost:5173/";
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

TEST(Navigation, CommandsOnlyFromOurOrigin) {
    const std::string dev = "http://localhost:5173/";
    EXPECT_TRUE(is_trusted_page("pendro-app://localhost/index.html", dev));
    EXPECT_TRUE(is_trusted_page("pendro-app://localhost", dev));
    // These near misses share a prefix with an accepted address: localhostx with localhost, and
    // port 51730 with 5173. A plain prefix comparison would accept them.
    EXPECT_FALSE(is_trusted_page("pendro-app://localhostx/", dev));
    EXPECT_FALSE(is_trusted_page("https://example.com/", dev));
    EXPECT_FALSE(is_trusted_page("http://localhost:51730/", dev));
    // Compared with the build flag instead of true, so the test holds in development and release
    // builds alike.
    EXPECT_EQ(is_trusted_page("http://localhost:5173/index.html", dev), build::kDevBuild);
    EXPECT_FALSE(is_trusted_page("http://localhost:5173/", "")) << "release builds know no dev server";
}

}  // namespace
}  // namespace pendro::platform::gtk
