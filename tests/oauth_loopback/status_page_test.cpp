/*
 * Checks the two text steps of a callback without a server: parsing the query string into optional
 * fields, and rendering the page shown to the browser. The first part fixes the page's markup,
 * order and escaping, and the second is a table of queries with either the decoded fields or the
 * exact refusal text.
 */
#include "oauth_loopback/callback_query.h"
#include "oauth_loopback/status_page.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(StatusPage, PlacesTitleColourAndSentence) {
    const auto page = render_status_page("Signed in", "#3DD07A", "You can close this tab and return to Pendro.");
    // rfind with position 0 can only match at the very start, so this means "begins with".
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_TRUE(contains(page, R"(<html lang="en">)"));
    EXPECT_TRUE(contains(page, R"(<meta charset="utf-8">)"));
    EXPECT_TRUE(contains(page, "<title>Signed in · Pendro</title>"));
    EXPECT_TRUE(contains(page, "<h1>Signed in</h1>"));
    EXPECT_TRUE(contains(page, "<p>You can close this tab and return to Pendro.</p>"));
    EXPECT_TRUE(contains(page, "background: #3DD07A;"));
    // The glow is the colour with 99 appended as its alpha digits, so the colour has to be given
    // as # and six hex digits.
    EXPECT_TRUE(contains(page, "box-shadow: 0 0 16px #3DD07A99;"));
    EXPECT_TRUE(contains(page, R"(<div class="brand">Pendro</div>)"));
    EXPECT_TRUE(contains(page, "text-transform: uppercase;"));
    // The card's parts in order.
    const auto dot = page.find(R"(<div class="dot"></div>)");
    const auto h1 = page.find("<h1>");
    const auto p = page.find("<p>");
    const auto brand = page.find(R"(<div class="brand">)");
    // A part that isn't found has the position npos, the largest value, so a missing dot, h1 or p
    // breaks the chain as well.
    EXPECT_LT(page.find(R"(<div class="card">)"), dot);
    EXPECT_LT(dot, h1);
    EXPECT_LT(h1, p);
    EXPECT_LT(p, brand);
}

TEST(StatusPage, EscapesTitleAndSentence) {
    const auto page = render_status_page("<b>&", "#A8A8A8", R"(didn't "quote" <script>)");
    EXPECT_TRUE(contains(page, "<title>&lt;b&gt;&amp; · Pendro</title>"));
    EXPECT_TRUE(contains(page, "<h1>&lt;b&gt;&amp;</h1>"));
    EXPECT_TRUE(contains(page, "<p>didn&#39;t &quot;quote&quot; &lt;script&gt;</p>"));
    // Covers the whole page, so raw markup from the arguments may not turn up anywhere.
    EXPECT_FALSE(contains(page, "<script>"));
}

// An empty optional means the key was absent and "" means it came without a value, as both do in
// "code&error=". Keys are case-sensitive, and unknown ones may repeat. The byte %ff isn't valid
// UTF-8 and becomes the replacement character, while a cut-off escape such as %2 is kept as it is.
TEST(CallbackQuery, DecodesAndRefusesRepeatedKeys) {
    struct Case {
        const char* query;
        std::optional<std::string> code, state, error, realm_id;
        const char* refusal;
    } cases[] = {
        {"", {}, {}, {}, {}, nullptr},
        {"code=a+b%20c&state=s", "a b c", "s", {}, {}, nullptr},
        {"code&error=", "", {}, "", {}, nullptr},
        {"realmId=1&realmid=2&Code=3", {}, {}, {}, "1", nullptr},
        {"code=%E2%80%94&state=%ff", "\xE2\x80\x94", "\xEF\xBF\xBD", {}, {}, nullptr},
        {"code=%2&state=%", "%2", "%", {}, {}, nullptr},
        {"&&code=x&&", "x", {}, {}, {}, nullptr},
        {"x=1&x=2&code=y", "y", {}, {}, {}, nullptr},
        {"code=a&code=a", {}, {}, {}, {}, "Failed to deserialize query string: duplicate field `code`"},
        {"realmId=a&realmId=", {}, {}, {}, {}, "Failed to deserialize query string: duplicate field `realmId`"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_callback_query(c.query);
        // A row with a refusal checks only the message; its field columns aren't compared.
        if (c.refusal) {
            ASSERT_FALSE(parsed) << c.query;
            EXPECT_EQ(parsed.error(), c.refusal);
            continue;
        }
        ASSERT_TRUE(parsed) << c.query;
        EXPECT_EQ(parsed.value().code, c.code) << c.query;
        EXPECT_EQ(parsed.value().state, c.state) << c.query;
        EXPECT_EQ(parsed.value().error, c.error) << c.query;
        EXPECT_EQ(parsed.value().realm_id, c.realm_id) << c.query;
    }
}

}  // namespace
}  // namespace pendro
