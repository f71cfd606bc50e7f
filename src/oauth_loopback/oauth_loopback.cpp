/*
 * Runs one browser sign-in per call: binds a loopback port, serves /callback on it, hands the
 * provider's answer to the front end as an event and closes the listener. Two shared objects carry
 * a flow. The requests share the expected state token and the trigger, while the trigger and the
 * shutdown coroutine share a timer channel. A callback with the right token fires the trigger,
 * which wakes the coroutine, and the coroutine stops the listener; without such a callback the
 * timer does it.
 */
#include "oauth_loopback/oauth_loopback.h"

#include "oauth_loopback/callback_routes.h"

#include "control_server/local_http.h"
#include "control_server/token.h"
#include "app/app.h"
#include "base/logging.h"
#include "base/panic.h"
#include "oauth_loopback/callback_query.h"
#include "oauth_loopback/status_page.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace pendro {

namespace {

namespace asio = boost::asio;
namespace http = local_http::http;
using local_http::Listener;
using local_http::Request;
using local_http::Response;

constexpr std::string_view kTarget = "pendro_lib::oauth_loopback";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kGreen = "#3DD07A";
constexpr std::string_view kGrey = "#A8A8A8";
constexpr std::string_view kCloseTab = "You can close this tab and return to Pendro.";
constexpr std::string_view kStateMismatch =
    "The state token didn't match. This window may have been opened by a different sign-in attempt — please try "
    "again.";

struct FixedPorts {
    std::string_view provider;
    std::array<std::uint16_t, 3> ports;
};

// The order within a row is the order of the attempts: slack tries 53685, then 53686, then 53687.
constexpr std::array<FixedPorts, 4> kFixedPorts = {{
    {"slack", {53685, 53686, 53687}},
    {"docusign", {53693, 53694, 53695}},
    {"hubspot", {53696, 53697, 53698}},
    {"quickbooks", {53682, 53683, 53684}},
}};

// A one-shot signal: the callback fires it, the shutdown waits for it or for
// the time limit, whichever comes first. Both run on `wake`'s strand.
struct ShutdownChannel {
    explicit ShutdownChannel(asio::any_io_executor executor) : wake(std::move(executor)) {}
    asio::steady_timer wake;
    // Tells a callback from an expired limit after the wait ends. It also keeps a callback that
    // comes before the wait begins, since cancelling a timer nobody waits on wakes nothing.
    bool fired = false;
};

// One per listener, shared by its requests. The trigger is the only mutable
// part: of two callbacks arriving together only one takes and fires it.
struct OAuthLoopbackState {
    App& app;
    std::string provider;
    std::string expected_state;
    std::mutex mutex;
    // Guarded by `mutex`; empty once a callback has taken it.
    std::optional<std::function<void()>> shutdown_trigger;
};

// Compares the bytes in a time that doesn't depend on where they differ. The lengths must agree
// first because sodium_memcmp takes a single length, and empty texts skip the call since their
// data pointer may be null.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

// Keeps an absent parameter in the event as JSON null, so its key is still there.
nlohmann::json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The sentence follows from the status alone: ok gives the close-tab line, and any other status
// gives the state-mismatch line. A new kind of failure would need its own text here.
Response status_page(http::status status, std::string_view title, std::string_view colour) {
    Response response{status, 11};
    response.set(http::field::content_type, kHtml);
    response.body() = render_status_page(title, colour, status == http::status::ok ? kCloseTab : kStateMismatch);
    return response;
}

Result<std::shared_ptr<Listener>> bind_loopback_listener(asio::io_context& io, const std::string& provider,
                                                         const local_http::Limits& limits, const LoopbackPorts& table) {
    const auto ports = table(provider);
    if (ports.empty()) {
        // Port 0 lets the system choose a free port; the caller reads the real number back from
        // the listener.
        auto listener = Listener::bind(io, 0, limits);
        if (!listener) return Error{"loopback bind failed: " + listener.error()};
        return listener;
    }
    // Any failure, whatever the reason, moves on to the next port of the row.
    for (const auto port : ports)
        if (auto listener = Listener::bind(io, port, limits)) return listener;
    return Error{fmt::format(
        "all fixed loopback ports for {} are in use ([{}]); close the app using them and try connecting again",
        provider, fmt::join(ports, ", "))};
}

// The order matters: the state is checked first, so a refused callback neither fires the trigger
// nor emits an event.
Response oauth_callback_handler(OAuthLoopbackState& state, const OAuthCallbackQuery& query) {
    // Any page or local program can reach the fixed ports: a callback without
    // the flow's state is refused and the flow keeps waiting for the real one.
    if (!same_text(query.state.value_or(""), state.expected_state)) {
        log::warn(kTarget, "oauth_loopback · state mismatch — refusing callback");
        return status_page(http::status::bad_request, "Sign-in failed", kGrey);
    }

    {
        // From here on the listener is closing: the provider has answered.
        std::lock_guard lock(state.mutex);
        // Taking the trigger out under the lock makes it fire once: a second callback finds
        // nullopt and skips the call. The event and the page below don't depend on who took it.
        if (auto trigger = std::exchange(state.shutdown_trigger, std::nullopt)) (*trigger)();
    }

    try {
        // The state goes along so that the receiver can match the event to the token returned by
        // start_oauth_flow.
        state.app.events().emit("oauth_callback", {{"provider", state.provider},
                                                   {"state", state.expected_state},
                                                   {"code", or_null(query.code)},
                                                   {"error", or_null(query.error)},
                                                   {"realm_id", or_null(query.realm_id)}});
    } catch (...) {
        // The browser still gets its page; the front end runs into its own limit.
    }

    // An error outweighs a code, and a callback with neither counts as cancelled. Both outcomes
    // answer 200, because another status would select the mismatch sentence.
    const bool signed_in = query.code && !query.error;
    return signed_in ? status_page(http::status::ok, "Signed in", kGreen)
                     : status_page(http::status::ok, "Sign-in cancelled", kGrey);
}

// Holds its own share of the state, but takes the request by reference, so the caller must keep
// the request alive until the coroutine has finished.
asio::awaitable<Response> route(std::shared_ptr<OAuthLoopbackState> state, const Request& request) {
    if (local_http::target_path(request.target()) != "/callback")
        co_return local_http::empty_response(http::status::not_found);
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        // HTTP wants a 405 answer to list the permitted methods in Allow.
        auto refusal = local_http::empty_response(http::status::method_not_allowed);
        refusal.set(http::field::allow, "GET,HEAD");
        co_return refusal;
    }
    // An unreadable query is refused before the handler, and the flow goes on.
    auto query = parse_callback_query(local_http::target_query(request.target()));
    if (!query) co_return local_http::text_response(http::status::bad_request, query.error());
    co_return oauth_callback_handler(*state, query.value());
}

asio::awaitable<void> oauth_shutdown_signal(std::shared_ptr<ShutdownChannel> channel, std::chrono::milliseconds limit) {
    // The trigger's handler may have run on the strand before this coroutine started; waiting then
    // would last the whole limit. Sharing the strand is also why `fired` needs no lock.
    if (!channel->fired) {
        channel->wake.expires_after(limit);
        // A cancelled wait completes with an error code. as_tuple returns it as a value instead of
        // throwing, and it can be ignored because `fired` says what happened.
        co_await channel->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    if (channel->fired)
        log::info(kTarget, "oauth_loopback · callback received, shutting down");
    else
        log::warn(kTarget, "oauth_loopback · timed out after {} waiting for callback",
                  local_http::describe_duration(limit));
}

// Takes its pointers by value: the coroutine outlives the call that spawns it and must keep the
// listener and the channel alive.
asio::awaitable<void> stop_when_signalled(std::shared_ptr<Listener> listener, std::shared_ptr<ShutdownChannel> channel,
                                          std::chrono::milliseconds limit) {
    co_await oauth_shutdown_signal(std::move(channel), limit);
    listener->stop();
}

void serve_oauth_loopback(const std::shared_ptr<Listener>& listener, local_http::Handler routes,
                          std::shared_ptr<ShutdownChannel> channel, std::chrono::milliseconds limit) {
    listener->serve(std::move(routes), [](const std::string& error) {
        log::error(kTarget, "oauth_loopback · serve loop ended: {}", error);
    });
    // Copied out first, because the next line moves `channel` and the order in which arguments are
    // evaluated isn't fixed.
    auto executor = channel->wake.get_executor();
    asio::co_spawn(executor, stop_when_signalled(listener, std::move(channel), limit), report_failure());
}

}  // namespace

// Copies of the returned handler share one state, and so one trigger. `app` is held by reference
// and must outlive them.
local_http::Handler callback_routes(App& app, std::string provider, std::string expected_state,
                                    std::function<void()> shutdown_trigger) {
    auto state = std::make_shared<OAuthLoopbackState>(app, std::move(provider), std::move(expected_state));
    state->shutdown_trigger = std::move(shutdown_trigger);
    return [state](const Request& request) { return route(state, request); };
}

std::vector<std::uint16_t> fixed_loopback_ports(std::string_view provider) {
    for (const auto& row : kFixedPorts)
        if (row.provider == provider) return {row.ports.begin(), row.ports.end()};
    return {};
}

Result<OAuthFlowStart> OAuthLoopbackListener::start_oauth_flow(App& app, const std::string& provider) {
    auto state_token = random_token_hex();

    auto& io = app.runtime().io();
    auto listener = bind_loopback_listener(io, provider, http_limits_, ports_);
    if (!listener) return Error{listener.error()};
    // The redirect address can only be built after the bind, since the port may be a later one of
    // the row or one chosen by the system.
    auto address = listener.value()->local_endpoint();
    if (!address) return Error{"loopback local_addr failed: " + address.error()};
    const auto& endpoint = address.value();
    auto redirect_uri = fmt::format("http://localhost:{}/callback", endpoint.port());

    auto channel = std::make_shared<ShutdownChannel>(asio::make_strand(io));
    // Requests needn't run on the channel's strand, so the trigger posts there instead of touching
    // the timer directly. It owns a share of the channel, so a call after the time limit still
    // finds it alive.
    auto trigger = [channel] {
        asio::post(channel->wake.get_executor(), [channel] {
            channel->fired = true;
            channel->wake.cancel();
        });
    };
    // The token is copied here because the result below still needs it.
    auto routes = callback_routes(app, provider, state_token, std::move(trigger));

    log::info(kTarget, "oauth_loopback · listening on {}:{} for provider={}", endpoint.address().to_string(),
              endpoint.port(), provider);
    serve_oauth_loopback(listener.value(), std::move(routes), std::move(channel), callback_limit_);
    return OAuthFlowStart{provider, std::move(redirect_uri), std::move(state_token)};
}

}  // namespace pendro
