/*
 * Serves one loopback HTTP route that stops the recording for a caller who knows the run's token.
 * start makes the token, binds a port and hands the listener the handler from control_routes. A
 * request passes the path and method checks in route, then the token check, and then
 * stop_with_limit runs the stop on the blocking pool while the coroutine waits on a timer. The
 * requests share one constant state; each stop has its own StopWait, shared by the job and the
 * request.
 */
#include "control_server/control_server.h"

#include "control_server/control_routes.h"
#include "control_server/local_http.h"
#include "control_server/token.h"
#include "app/app.h"
#include "base/logging.h"
#include "base/panic.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <variant>

namespace pendro {

namespace {

namespace asio = boost::asio;
namespace http = local_http::http;
using local_http::Request;
using local_http::Response;

constexpr std::string_view kTarget = "pendro_lib::control_server";
constexpr std::string_view kRoute = "/stop_recording";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

// The route's shared state: made once, never changed, so read without a lock.
struct ControlHandlerState {
    // Held by reference: the App must outlive the handler and also a stop that is still running
    // after its request was answered.
    App& app;
    std::string token;
    std::chrono::milliseconds stop_limit;
};

// The worker running the stop failed instead of answering.
struct JoinFailure {
    std::string description;
};
using StopOutcome = std::variant<RecordingStopped, Error, JoinFailure>;

// Where the blocking job leaves its outcome; the request waits on `wake`
// until the job cancels it or the limit passes.
struct StopWait {
    explicit StopWait(asio::any_io_executor executor) : wake(std::move(executor)) {}
    // Guards only the outcome, which two threads touch. The timer isn't thread-safe and is used
    // only on its own executor.
    std::mutex mutex;
    std::optional<StopOutcome> outcome;
    asio::steady_timer wake;
};

// Every answer of the route allows any origin; nothing else is exposed.
Response cross_origin(Response response) {
    response.set(http::field::access_control_allow_origin, "*");
    response.set(http::field::vary, kVary);
    return response;
}

// A browser asks this before a POST that carries x-pendro-token, and doesn't send the token along,
// so the answer can't depend on it.
Response preflight() {
    auto response = cross_origin(local_http::empty_response(http::status::ok));
    response.set(http::field::access_control_allow_methods, "*");
    response.set(http::field::access_control_allow_headers, "*");
    return response;
}

bool is_plain_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

// Constant time over the whole length, so the time taken doesn't tell where
// a guess first went wrong.
bool token_matches(const Request& request, const std::string& token) {
    const auto header = request.find("x-pendro-token");  // the first of its name
    if (header == request.end()) return false;
    const std::string_view value = header->value();
    // The sizes must be equal before the comparison, because sodium_memcmp reads token.size()
    // bytes from both sides.
    if (!is_plain_text(value) || value.size() != token.size()) return false;
    return sodium_memcmp(value.data(), token.data(), token.size()) == 0;
}

// Nothing thrown may leave here: the job would then store no outcome and never wake the request,
// which would wait out the whole limit.
StopOutcome run_stop(App& app) {
    try {
        auto stopped = app.services().recording.stop_recording_sync(app);
        if (!stopped) return Error{stopped.error()};
        return stopped.value();
    } catch (...) {
        // A panicking worker is reported like any other panic and answered.
        auto info = describe_panic(std::current_exception(), std::source_location::current());
        report_panic(info);
        return JoinFailure{"stop worker panicked: " + info.message};
    }
}

Response answer(const StopOutcome& outcome) {
    if (const auto* stopped = std::get_if<RecordingStopped>(&outcome)) {
        // The ordered type keeps duration_seconds first; plain nlohmann::json would sort channels
        // ahead of it.
        const nlohmann::ordered_json body = {{"duration_seconds", stopped->duration_seconds},
                                             {"channels", stopped->channels}};
        // The version here is provisional: the HTTP server later sets the request's own and adds
        // Content-Length.
        Response response{http::status::ok, 11};
        response.set(http::field::content_type, "application/json");
        response.body() = body.dump();
        return response;
    }
    if (const auto* error = std::get_if<Error>(&outcome))
        return local_http::text_response(http::status::internal_server_error, error->message);
    return local_http::text_response(http::status::internal_server_error,
                                     "join error: " + std::get<JoinFailure>(outcome).description);
}

// Runs the stop on the blocking pool and waits for it at most the limit; a
// stop that takes longer still completes, and its result is dropped.
asio::awaitable<Response> stop_with_limit(std::shared_ptr<const ControlHandlerState> state) {
    // Shared, because after a timeout the request is gone while the job still has an outcome to
    // store.
    auto wait = std::make_shared<StopWait>(co_await asio::this_coro::executor);
    wait->wake.expires_after(state->stop_limit);
    state->app.runtime().spawn_blocking([wait, state] {
        auto outcome = run_stop(state->app);
        {
            std::lock_guard lock(wait->mutex);
            wait->outcome = std::move(outcome);
        }
        // Posted rather than called from the pool thread. The coroutine doesn't suspend between
        // spawning the job and async_wait, so on a connection's strand the cancel can't run before
        // the wait has begun. An earlier cancel would find nothing to wake, and even a quick stop
        // would be answered only at the limit.
        asio::post(wait->wake.get_executor(), [wait] { wait->wake.cancel(); });
    });
    // Cancel and expiry both resume here, with the error returned as a value instead of thrown.
    co_await wait->wake.async_wait(asio::as_tuple(asio::use_awaitable));

    std::lock_guard lock(wait->mutex);
    // The outcome decides, not the timer's error, so a stop that finishes just as the limit passes
    // still gets its real answer.
    if (wait->outcome) co_return answer(*wait->outcome);
    // The default limit of 8000 ms reads as "8s" here; 1500 ms would read "1500ms".
    co_return local_http::text_response(http::status::gateway_timeout,
                                        fmt::format("stop_recording timed out: the stop exceeded its {} limit",
                                                    local_http::describe_duration(state->stop_limit)));
}

asio::awaitable<Response> stop_recording_route(std::shared_ptr<const ControlHandlerState> state,
                                               const Request& request) {
    if (!token_matches(request, state->token))
        co_return local_http::text_response(http::status::unauthorized, "bad token");
    co_return co_await stop_with_limit(std::move(state));
}

asio::awaitable<Response> route(std::shared_ptr<const ControlHandlerState> state, const Request& request) {
    // The query is ignored, so "/stop_recording?x=1" matches too. Any other path gets a 404
    // without the cross-origin headers.
    if (local_http::target_path(request.target()) != kRoute)
        co_return local_http::empty_response(http::status::not_found);
    if (request.method() == http::verb::options) co_return preflight();
    if (request.method() != http::verb::post) {
        auto refusal = local_http::empty_response(http::status::method_not_allowed);
        refusal.set(http::field::allow, "POST");
        co_return cross_origin(std::move(refusal));
    }
    // Wrapping the result here covers the 401, 500 and 504 answers as well; without the header a
    // browser would keep them from the page's script.
    co_return cross_origin(co_await stop_recording_route(std::move(state), request));
}

}  // namespace

local_http::Handler control_routes(App& app, std::string token, std::chrono::milliseconds stop_limit) {
    auto state = std::make_shared<const ControlHandlerState>(ControlHandlerState{app, std::move(token), stop_limit});
    // Each request's coroutine gets its own reference to the one state.
    return [state](const Request& request) { return route(state, request); };
}

Result<ControlServerInfo> LoopbackControlServer::start(App& app) {
    auto token = random_token_hex();

    auto listener = local_http::Listener::bind(app.runtime().io(), 0, http_limits_);
    if (!listener) return Error{"control server bind failed: " + listener.error()};
    // Port 0 lets the system choose, so the real port is known only after the bind.
    auto address = listener.value()->local_endpoint();
    if (!address) return Error{"control server local_addr failed: " + address.error()};

    const auto& endpoint = address.value();
    log::info(kTarget, "control_server · listening on {}:{}", endpoint.address().to_string(), endpoint.port());
    // The token is copied here and moved out only in the return below. The accept loop holds the
    // listener's shared pointer, so serving goes on after this function's own pointer is gone.
    listener.value()->serve(control_routes(app, token, stop_limit_), [](const std::string& error) {
        log::error(kTarget, "control_server · serve loop ended: {}", error);
    });
    return ControlServerInfo{endpoint.port(), std::move(token)};
}

}  // namespace pendro
