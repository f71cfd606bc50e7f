/*
 * Checks an AssetRecord built over a generated asset table: lookup by exact key, the way a request
 * path is turned into a served key, content types by extension, and the script hashes a page needs
 * for its policy. Expected bodies are read at run time from the web-dist folder below
 * PENDRO_FIXTURES, so the generated table and that folder must come from the same content. A test
 * that needs a record builds its own, so a route registered in one test does not show in the
 * others.
 */
#include "platform/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pendro::generated {
const platform::AssetTable& asset_table_fixture();
}

namespace pendro::platform {
namespace {

// Reads in binary so that bytes compare unchanged. A file that cannot be opened gives an empty
// string, not an error, so a wrong PENDRO_FIXTURES shows up as a body mismatch.
std::string fixture(const std::string& relative) {
    std::ifstream in(std::string(PENDRO_FIXTURES) + "/web-dist/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EmbeddedAssets, EveryFileComesBackByteForByte) {
    const AssetRecord record(generated::asset_table_fixture());
    EXPECT_EQ(record.entries().size(), 4u);
    for (const char* key : {"index.html", "companion.html", "assets/app.js", "pendro_mark.png"}) {
        // The list holds paths relative to web-dist, while the table's keys start with a slash,
        // hence the one added here.
        const auto body = record.get(std::string("/") + key);
        ASSERT_TRUE(body) << key;
        EXPECT_EQ(*body, fixture(key)) << key;
    }
    // Storage may cost at most 16 bytes more than the content: an entry of 100 bytes may take up
    // to 116.
    for (const auto& entry : record.entries()) EXPECT_LE(entry.stored_size, entry.decompressed_size + 16) << entry.key;
    EXPECT_FALSE(record.get("/missing.js"));
    EXPECT_FALSE(record.get("index.html")) << "keys are looked up exactly";
}

// A path that names an entry gets that entry, with a trailing slash ignored; anything else falls
// back to the index. That includes a missing script, which resolves to the page instead of
// failing.
TEST(EmbeddedAssets, RequestPathsResolveWithTheRouteFallback) {
    const AssetRecord record(generated::asset_table_fixture());
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js/", "/assets/app.js"},
        {"/floating-pill", "/index.html"},
        {"/meeting-banner/", "/index.html"},
        {"/assets/missing.js", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto served = record.resolve(c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
    }
    EXPECT_EQ(path_without_query("/floating-pill?x"), "/floating-pill");
    EXPECT_EQ(path_without_query("/copilot-popout?meeting_id=1#t"), "/copilot-popout");
    EXPECT_EQ(record.resolve(path_without_query("/floating-pill?x"))->body, fixture("index.html"));
}

TEST(EmbeddedAssets, TheCompanionRoutesGetTheirOwnEntry) {
    AssetRecord record(generated::asset_table_fixture());
    // Routes are registered as a bare segment without slashes, the page as a full key with its
    // leading slash.
    for (const char* route : {"floating-pill", "copilot-popout", "meeting-banner"})
        record.serve_route_from(route, "/companion.html");
    record.serve_route_from("settings", "/missing.html");
    // A route matches its whole first segment: /copilot-popout/x belongs to copilot-popout, but
    // /floating-pills is not floating-pill and gets the index. Entries of the table are still
    // found by their own key.
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/floating-pill", "/companion.html"},
        {"/meeting-banner/", "/companion.html"},
        {"/copilot-popout", "/companion.html"},
        {"/copilot-popout/x", "/companion.html"},
        {"/floating-pills", "/index.html"},
        {"/", "/index.html"},
        {"/meetings", "/index.html"},
        {"/settings", "/index.html"},  // its page isn't in the table: the index as before
        {"/assets/app.js", "/assets/app.js"},
        {"/companion.html", "/companion.html"},
    };
    for (const auto& c : cases) {
        const auto served = record.resolve(path_without_query(c.path));
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
    }
    EXPECT_EQ(record.resolve("/floating-pill")->body, fixture("companion.html"));
}

TEST(EmbeddedAssets, ResolveFailsWhenEvenTheIndexIsMissing) {
    // The fallback needs an index to fall back to, so with no entries resolve has to come back
    // empty.
    const AssetTable empty{};
    EXPECT_FALSE(AssetRecord(empty).resolve("/"));
}

TEST(EmbeddedAssets, PolicyHashesOfPages) {
    const AssetRecord record(generated::asset_table_fixture());
    const auto page = record.hashes_of("/index.html");
    // One injected init script plus the page's one inline script.
    ASSERT_EQ(page.size(), 2u);
    // Independently computed: printf … | openssl dgst -sha256 -binary | base64
    EXPECT_EQ(page[0].source, "'sha256-9XyFDi1CFUrbkZIILb+uml4n74a+IgQrSHOMElKX0i8='");
    EXPECT_EQ(page[1].source, "'sha256-UqLDfmCvJsc/HxyYTrEunHj/eJcqs6Dph5KZHCgcaWg='");
    EXPECT_EQ(record.hashes_of("/assets/app.js").size(), 1u) << "other keys get the global hashes only";
    // A policy hash covers the exact text of a script, so even the final newline of the init
    // script counts. Changing the fixture's text means computing the hashes above again.
    ASSERT_EQ(record.init_scripts().size(), 1u);
    EXPECT_EQ(record.init_scripts()[0], "window.__fixtureInit = true;\n");
}

// The whole extension decides, so woff2 and woff stay apart, and a name without an extension gets
// the generic binary type.
TEST(EmbeddedAssets, ContentTypes) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-1.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/inter-latin-400-normal-x.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/assets/inter-latin-400-normal-x.woff"), "font/woff");
    EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace pendro::platform
