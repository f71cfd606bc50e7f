#pragma once
// The page ↔ native channel apart from any web view: what a page's message
// asks, the envelope its reply goes back in, the script an event reaches the
// pages by, which pages may call and where they may go, and what our page
// scheme answers. A backend only carries these between its views and here.

#include "platform/context.h"
#include "platform/ipc.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pendro::platform {

// Our pages' origin. Not "pendro": that is the deep-link scheme.
inline constexpr std::string_view kPageScheme = "pendro-app";
inline constexpr std::string_view kPageOrigin = "pendro-app://localhost";

// Whether a page at `uri` may call native commands: our scheme, and in
// development builds the development server too.
bool is_trusted_page(std::string_view uri, std::string_view dev_url);

// What happens to a navigation away from the current page.
// A blob of our own page (a file the page made, such as the data export) is
// saved as a download.
enum class NavigationVerdict { load, open_externally, download, refuse };
NavigationVerdict judge_navigation(std::string_view uri, std::string_view dev_url, bool new_window);

// The address of one of our pages, e.g. "index.html" → "pendro-app://localhost/index.html".
std::string own_page_url(std::string_view url);

// What the page's promise settles with: {"ok": value} or {"err": value}.
std::string reply_envelope(const CommandReply& reply);

// The script that hands an event to the bridge of every page it runs in;
// `payload_json` is the payload already serialised.
std::string event_script(std::string_view event, std::string_view payload_json);

struct PageCommands {
    // True when the command is the program's; false answers "not found".
    std::function<bool(IncomingCall)> invoke;
    // Platform commands ("plugin:…", the bridge's direct emit included); always answers.
    std::function<void(IncomingCall)> platform;
};

// One message from the page at `page_uri` in `window`, as the JSON text the
// bridge posted: handed to the platform or the program, or answered through
// `resolve` at once when the page may not call, the message is malformed or
// nobody knows the command.
void receive_message(const PageCommands& commands, std::string_view window, std::string_view page_uri,
                     std::string_view dev_url, std::string_view message_json, const Resolver& resolve);

// What our scheme answers for a request path: the asset, its content type,
// and for HTML the policy to send with it (the page's nonces filled in).
struct AssetAnswer {
    std::string body;
    std::string content_type;
    std::optional<std::string> policy;
};
std::optional<AssetAnswer> answer_asset(const ApplicationContext& context, std::string_view request_path);

}  // namespace pendro::platform
