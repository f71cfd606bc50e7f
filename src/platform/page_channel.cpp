/*
 * Decides from addresses and message text what a page may do and how it is answered, keeping no
 * state between calls. receive_message checks the sender's address before it parses anything,
 * turns both kinds of message into one IncomingCall and passes that on with the resolver inside,
 * or answers a rejection itself. Messages and navigation share one origin test, so they agree on
 * which pages are our own.
 */
#include "platform/page_channel.h"

#include "base/build_settings.h"
#include "base/logging.h"
#include "platform/csp.h"
#include "platform/ipc_router.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pendro::platform {

namespace {

constexpr std::string_view kTarget = "pendro_lib::platform";

bool starts_with_origin(std::string_view uri, std::string_view origin) {
    if (origin.empty() || !uri.starts_with(origin)) return false;
    if (origin.ends_with('/')) return true;
    const auto rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// A byte array as the bridge sends it; anything that isn't a byte (a string,
// 256, -1, 1.5) makes the message malformed instead of being cut to 8 bits.
std::optional<std::vector<std::uint8_t>> byte_array(const nlohmann::json& items) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(items.size());
    for (const auto& item : items) {
        if (!item.is_number_integer()) return std::nullopt;
        // An unsigned number too large for int64 turns negative here, e.g. 18446744073709551615
        // becomes -1, so the range check below still rejects it.
        const auto value = item.get<std::int64_t>();
        if (value < 0 || value > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

}  // namespace

bool is_trusted_page(std::string_view uri, std::string_view dev_url) {
    if (starts_with_origin(uri, kPageOrigin)) return true;
    return build::kDevBuild && starts_with_origin(uri, dev_url);
}

// A request for a new window never loads or downloads: it goes to the external handler when its
// scheme is listed, and is refused otherwise, our own page scheme included.
NavigationVerdict judge_navigation(std::string_view uri, std::string_view dev_url, bool new_window) {
    if (!new_window && (is_trusted_page(uri, dev_url) || uri == "about:blank")) return NavigationVerdict::load;
    if (!new_window && uri.starts_with("blob:") && is_trusted_page(uri.substr(5), dev_url))
        return NavigationVerdict::download;
    if (uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:"))
        return NavigationVerdict::open_externally;
    return NavigationVerdict::refuse;
}

std::string own_page_url(std::string_view url) {
    // One leading slash is dropped, so "/index.html" and "index.html" give the same address.
    return fmt::format("{}/{}", kPageOrigin, url.starts_with('/') ? url.substr(1) : url);
}

std::string reply_envelope(const CommandReply& reply) {
    const nlohmann::json envelope =
        reply.ok ? nlohmann::json{{"ok", reply.value}} : nlohmann::json{{"err", reply.value}};
    return envelope.dump();
}

std::string event_script(std::string_view event, std::string_view payload_json) {
    // The event name is dumped as JSON to become a quoted, escaped script literal, while the
    // payload goes in verbatim and so must already be valid JSON. Event "tick" with payload 3 ends
    // in dispatch("tick",3). The && makes the script do nothing in a page that has no bridge.
    return fmt::format("window.__PENDRO_IPC__&&window.__PENDRO_IPC__.dispatch({},{})", nlohmann::json(event).dump(),
                       payload_json);
}

void receive_message(const PageCommands& commands, std::string_view window, std::string_view page_uri,
                     std::string_view dev_url, std::string_view message_json, const Resolver& resolve) {
    if (!is_trusted_page(page_uri, dev_url)) {
        log::warn(kTarget, "ipc · refused a call from {}", page_uri.empty() ? "(no page)" : page_uri);
        resolve(CommandReply::failure("native commands are only available to the app's own pages"));
        return;
    }

    // With exceptions off, unparsable text gives a discarded value, which is not an object; kind
    // then stays empty and the message ends in the malformed branch.
    auto message = nlohmann::json::parse(message_json, nullptr, false);
    // value() would throw for a kind that isn't a string.
    const auto kind = message.is_object() && message.contains("kind") && message["kind"].is_string()
                          ? message["kind"].get<std::string>()
                          : std::string();

    IncomingCall call;
    call.window = std::string(window);
    call.resolve = resolve;
    if (kind == "invoke" && message.contains("cmd") && message["cmd"].is_string()) {
        call.command = message["cmd"].get<std::string>();
        if (message.contains("bytes") && message["bytes"].is_array()) {
            auto bytes = byte_array(message["bytes"]);
            if (!bytes) {
                resolve(CommandReply::failure("malformed message"));
                return;
            }
            call.payload = std::move(*bytes);
        } else {
            // Missing args become an empty object; args that are present pass through whatever
            // their type, leaving the check to the receiver.
            call.payload = message.value("args", nlohmann::json::object());
        }
    } else if (kind == "emit" && message.contains("event") && message["event"].is_string()) {
        // The bridge's own emit is the event plugin's, under the same grant.
        call.command = "plugin:event|emit";
        call.payload =
            nlohmann::json{{"event", message["event"]}, {"payload", message.value("payload", nlohmann::json())}};
    } else {
        resolve(CommandReply::failure("malformed message"));
        return;
    }
    // The name is copied because the call is moved away before the error text needs it. An invoke
    // that returns false must not have answered, as the reply is then sent here.
    const std::string name = call.command;
    if (is_platform_command(name) && commands.platform)
        commands.platform(std::move(call));
    else if (!commands.invoke || !commands.invoke(std::move(call)))
        resolve(CommandReply::failure(fmt::format("Command {} not found", name)));
}

std::optional<AssetAnswer> answer_asset(const ApplicationContext& context, std::string_view request_path) {
    auto asset = context.assets->resolve(path_without_query(request_path));
    if (!asset) return std::nullopt;
    // The body is moved out of the asset, so the policy below reads answer.body. Content type and
    // the HTML test go by the key the asset resolved to, not by the requested path.
    AssetAnswer answer{std::move(asset->body), std::string(content_type_for(asset->key)), std::nullopt};
    if (asset->key.ends_with(".html"))
        answer.policy = policy_for_page(context.served_policy(), context.assets->hashes_of(asset->key), answer.body);
    return answer;
}

}  // namespace pendro::platform
