/*
 * Compares the content security policies as whole strings: the production and development texts
 * built from a backend address, and the per-page policy that adds script hashes and nonces.
 * policy_for_page takes the configured policy, the hashes and the page, and besides returning a
 * policy it writes the nonces into the page itself. Order and spacing of the directives count in
 * the full comparisons.
 */
#include "platform/csp.h"

#include <gtest/gtest.h>

namespace pendro::platform {
namespace {

// The backend address appears twice in connect-src, as https and as wss, because a WebSocket
// connection needs its own source expression.
constexpr const char* kProduction =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
    "font-src 'self' data:; connect-src 'self' https://proj.example.co wss://proj.example.co http://127.0.0.1:* "
    "http://localhost:* ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

// Differs from production by the inline and eval script sources, the dev server in ws and http
// form, and the absence of frame-ancestors. The server is listed without the trailing slash it is
// passed with below.
constexpr const char* kDevelopment =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; font-src 'self' data:; connect-src 'self' ws://localhost:5173 "
    "http://localhost:5173 https://proj.example.co wss://proj.example.co http://127.0.0.1:* http://localhost:* ipc: "
    "http://ipc.localhost; object-src 'none'; base-uri 'self'";

TEST(Policy, TheTwoPoliciesDirectiveByDirective) {
    EXPECT_EQ(production_policy("https://proj.example.co"), kProduction);
    EXPECT_EQ(development_policy("https://proj.example.co", "http://localhost:5173/"), kDevelopment);
    // Parsing and serializing again must give the same text, so neither step may reorder
    // directives or sources.
    EXPECT_EQ(serialize_policy(parse_policy(kProduction)), kProduction);
}

TEST(Policy, PageHashesGoAfterSelfInScriptSrc) {
    // The page is a variable because policy_for_page changes it in place; one without placeholders
    // must come out untouched.
    std::string page = "<html></html>";
    const std::vector<PolicyHash> hashes = {{PolicyHash::Kind::script, "'sha256-a'"},
                                            {PolicyHash::Kind::script, "'sha256-b'"}};
    const auto policy = policy_for_page(kProduction, hashes, page);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' 'unsafe-inline';"),
              std::string::npos)
        << policy;
    EXPECT_EQ(page, "<html></html>");
}

TEST(Policy, EachNoncePlaceholderGetsItsOwnNumber) {
    // Static so that the lambda can use it without a capture. The assignment below restarts the
    // count when the test is repeated in one process.
    static unsigned next = 100;
    next = 100;
    std::string page =
        "<script nonce=\"__PENDRO_SCRIPT_NONCE__\"></script><script nonce=\"__PENDRO_SCRIPT_NONCE__\">"
        "</script><style nonce=\"__PENDRO_STYLE_NONCE__\"></style>";
    const auto policy =
        policy_for_page("default-src 'self'; style-src 'unsafe-inline'", {}, page, [] { return next++; });
    EXPECT_EQ(page, "<script nonce=\"100\"></script><script nonce=\"101\"></script><style nonce=\"102\"></style>");
    // The page used 100 and 101 for scripts and 102 for the style, and each number must land in
    // its own directive. The existing style-src gains 'self' before its nonce; the absent
    // script-src is appended with 'self' first.
    EXPECT_EQ(policy,
              "default-src 'self'; style-src 'unsafe-inline' 'self' 'nonce-102'; script-src 'self' 'nonce-100' "
              "'nonce-101'");
}

TEST(Policy, PagesWithoutNoncesOrHashesKeepTheConfiguredPolicy) {
    std::string page = "x";
    EXPECT_EQ(policy_for_page(kProduction, {}, page), kProduction);
}

// The WebSocket form follows the scheme: http gives ws, with host and port kept.
TEST(Policy, PlainHttpBackendGetsItsWebSocketForm) {
    const auto policy = production_policy("http://127.0.0.1:54321");
    EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:54321 ws://127.0.0.1:54321 "), std::string::npos);
}

}  // namespace
}  // namespace pendro::platform
