/*
 * Builds the small HTML page shown in the browser tab, passing the title and the sentence through
 * the escaper before they enter the template.
 */
#include "oauth_loopback/status_page.h"

#include <fmt/format.h>

namespace pendro {

// Works in one pass, so the ampersands it writes aren't escaped again: "a<b" becomes "a&lt;b".
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string render_status_page(std::string_view title, std::string_view colour, std::string_view sentence) {
    const auto safe_title = html_escape(title);
    // This is a fmt format string, so the braces of the CSS are doubled to come out single. The
    // colour fills two places, and in the glow two alpha digits follow it: "#3DD07A" becomes
    // "#3DD07A99", which is why it must have six digits.
    return fmt::format(R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{0} · Pendro</title>
<style>
:root {{ color-scheme: dark; }}
* {{ box-sizing: border-box; margin: 0; padding: 0; }}
body {{ background: #0B0F0D; color: #F4EFE3; font: 16px/1.5 -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; min-height: 100vh; display: flex; align-items: center; justify-content: center; padding: 2rem; }}
.card {{ background: #121815; border: 1px solid #1F2925; border-radius: 16px; padding: 2.5rem 3rem; max-width: 420px; text-align: center; box-shadow: 0 16px 40px rgba(0,0,0,0.4); }}
.dot {{ width: 12px; height: 12px; border-radius: 50%; background: {1}; margin: 0 auto 1rem; box-shadow: 0 0 16px {1}99; }}
h1 {{ font-size: 1.25rem; font-weight: 600; margin-bottom: 0.5rem; }}
p {{ color: #8FB39B; font-size: 0.95rem; }}
.brand {{ margin-top: 2rem; font-size: 0.75rem; letter-spacing: 0.2em; color: #5A6B62; text-transform: uppercase; }}
</style>
</head>
<body>
<div class="card">
<div class="dot"></div>
<h1>{0}</h1>
<p>{2}</p>
<div class="brand">Pendro</div>
</div>
</body>
</html>
)",
                       safe_title, colour, html_escape(sentence));
}

}  // namespace pendro
